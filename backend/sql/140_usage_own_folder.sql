-- The usage figure counts the files of the company's own folder only.
create or replace function public.get_company_system_usage(p_company_id uuid) returns jsonb
language plpgsql stable security definer set search_path = public, pg_temp as $$
declare
  v_counts jsonb := '{}';
  v_key text;
  v_table text;
  v_count bigint;
  v_bytes bigint := 0;
  v_table_bytes bigint;
  v_storage bigint;
begin
  if p_company_id is null or not public.has_company_role(p_company_id, array['owner', 'admin']) then
    raise exception 'Accesso non consentito.' using errcode = '42501';
  end if;

  for v_key, v_table in
    select * from (values ('customers', 'customers'), ('systems', 'systems'),
                          ('interventions', 'interventions'), ('documents', 'documents')) as t (k, n)
  loop
    v_count := 0;
    if to_regclass(format('public.%I', v_table)) is not null
       and exists (select 1 from information_schema.columns c
                   where c.table_schema = 'public' and c.table_name = v_table and c.column_name = 'company_id') then
      execute format('select count(*) from public.%I where company_id = $1', v_table) into v_count using p_company_id;
    end if;
    v_counts := v_counts || jsonb_build_object(v_key, v_count);
  end loop;

  -- Every public table that carries a company_id adds the stored size of the company's rows.
  for v_table in
    select c.table_name from information_schema.columns c
    join information_schema.tables t on t.table_schema = c.table_schema and t.table_name = c.table_name
    where c.table_schema = 'public' and c.column_name = 'company_id' and t.table_type = 'BASE TABLE'
      and c.udt_name in ('uuid', 'text')
  loop
    execute format('select coalesce(sum(pg_column_size(x.*)), 0) from public.%I x where x.company_id::text = $1', v_table)
      into v_table_bytes using p_company_id::text;
    v_bytes := v_bytes + v_table_bytes;
  end loop;
  v_bytes := v_bytes + coalesce((select pg_column_size(c.*) from public.companies c where c.id = p_company_id), 0);

  -- Files belong to the company when they lie in its own folder, the first of their path (as
  -- the storage policies decide): a folder of that name deeper down is another company's.
  select coalesce(sum(case when o.metadata ->> 'size' ~ '^[0-9]+$' then (o.metadata ->> 'size')::bigint else 0 end), 0)
    into v_storage
  from storage.objects o
  where o.path_tokens[1] = p_company_id::text and array_length(o.path_tokens, 1) > 1;

  return v_counts || jsonb_build_object(
    'company_id', p_company_id,
    'users', (select count(*) from public.company_members m where m.company_id = p_company_id and m.active),
    'audit_events', (select count(*) from public.audit_events e where e.company_id = p_company_id),
    'storage_bytes', v_storage,
    'database_bytes_estimate', v_bytes,
    'generated_at', now());
end;
$$;

