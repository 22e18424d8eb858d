-- No function is executable by anon, nor by any role, unless a migration grants it by name:
-- the built-in execute for PUBLIC and the API roles' default grants are withdrawn, for the
-- functions that exist and for those still to come.
alter default privileges revoke execute on functions from public;
alter default privileges in schema public revoke execute on functions from public, anon, authenticated, service_role;
revoke execute on all functions in schema public from public, anon;

-- Internal helpers that take a row or a user as a parameter and trust it: only the
-- security-definer functions that call them, never a caller through /rest/v1/rpc.
revoke execute on function public.app_device_json(public.app_devices), public.app_device_session_id(),
  public.app_device_uuid(jsonb, text)
  from authenticated, service_role;

-- A security-definer function resolves names only in public, and never in a temporary schema
-- the caller could fill first.
do $$
declare
  f regprocedure;
begin
  for f in
    select p.oid::regprocedure from pg_proc p join pg_namespace n on n.oid = p.pronamespace
    where p.prosecdef and n.nspname in ('public', 'auth', 'storage', 'local')
  loop
    execute format('alter function %s set search_path = public, pg_temp', f);
  end loop;
end
$$;
