-- A device waiting for approval is announced to the members who decide on devices (the
-- company's owners and administrators), through the relay's push queue.
create function public.app_device_request_push() returns trigger
language plpgsql
security definer
set search_path = public, pg_temp
as $$
declare
  v_deciders uuid[];
begin
  if new.state <> 'pending' or to_regprocedure('relay.enqueue_push(uuid, uuid[], text, jsonb)') is null then
    return null;
  end if;
  select coalesce(array_agg(m.user_id), '{}') into v_deciders
  from public.company_members m
  where m.company_id = new.company_id and m.active and m.role in ('owner', 'admin') and m.user_id <> new.user_id;
  if cardinality(v_deciders) = 0 then
    return null;
  end if;
  execute 'select relay.enqueue_push($1, $2, $3, $4)'
    using new.company_id, v_deciders, 'devices',
      jsonb_build_object('kind', 'company_activity', 'companyId', new.company_id::text,
                         'eventId', gen_random_uuid()::text, 'entityId', new.id::text, 'category', 'devices');
  return null;
end
$$;
revoke all on function public.app_device_request_push() from public, anon, authenticated;
create trigger app_devices_request_push after insert on public.app_devices
  for each row execute function public.app_device_request_push();
