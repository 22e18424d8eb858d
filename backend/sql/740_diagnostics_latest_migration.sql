-- The diagnostics named the local stand-in's newest migration ("local/…" sorts after every
-- number) as the latest, with an empty version, which reads as a schema not checked.
create or replace function public.developer_platform_diagnostics() returns jsonb
language plpgsql stable security definer set search_path = public, pg_temp as $$
declare
  v_answer jsonb;
  v_releases bigint := 0;
  v_latest text;
  v_documents record;
begin
  perform public.require_platform_developer();
  if to_regclass('public.app_releases') is not null then
    execute 'select count(*) from public.app_releases where active' into v_releases;
  end if;
  -- The platform's own migrations: the local stand-in's ("local/…") sort after every number.
  select m.name into v_latest from local.schema_migrations m where m.name !~ '^local/' order by m.name desc limit 1;
  select b.id, b.public, b.file_size_limit into v_documents from storage.buckets b where b.id = 'quillane-documents';
  v_answer := jsonb_build_object(
    'database', 'operational',
    'server_time', now(),
    'public_tables', (select count(*) from pg_tables t where t.schemaname = 'public'),
    'active_support_sessions', (select count(*) from public.support_requests r
                                where r.status = 'active' and r.expires_at > now()),
    'pending_support_requests', (select count(*) from public.support_requests r where r.status = 'pending'),
    'active_releases', v_releases,
    'active_platform_developers', (select count(*) from public.platform_developers),
    'tenant_data_exposed', exists (
      select 1 from pg_class c
      join pg_namespace n on n.oid = c.relnamespace and n.nspname = 'public'
      join pg_attribute a on a.attrelid = c.oid and a.attname = 'company_id' and not a.attisdropped
      where c.relkind in ('r', 'p')
        and (not c.relrowsecurity
             or exists (select 1 from pg_policies p
                        where p.schemaname = 'public' and p.tablename = c.relname
                          and p.roles && array['anon', 'public']::name[]))),
    'storage_status', case when to_regclass('storage.objects') is not null then 'operational' else 'unavailable' end,
    'storage_documents_bucket', v_documents.id is not null,
    'storage_documents_bucket_name', 'quillane-documents',
    'storage_documents_public', coalesce(v_documents.public, false),
    'storage_branding_bucket', exists (select 1 from storage.buckets b where b.id = 'company-branding'),
    'storage_documents_limit_bytes', coalesce(v_documents.file_size_limit, 0),
    'storage_policy_count', (select count(*) from pg_policies p where p.schemaname = 'storage' and p.tablename = 'objects'),
    'migration_count', (select count(*) from local.schema_migrations),
    'latest_migration_version', coalesce(substring(v_latest from '^([0-9]+)'), ''),
    'latest_migration_name', coalesce(regexp_replace(v_latest, '^[0-9]+_|\.sql$', '', 'g'), ''));
  return v_answer;
end
$$;
revoke all on function public.developer_platform_diagnostics() from public, anon;
grant execute on function public.developer_platform_diagnostics() to authenticated;
