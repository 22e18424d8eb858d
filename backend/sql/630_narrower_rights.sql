-- Doors a black-box review found open: reads and writes that a member's rights, a device's
-- approval or a request's age should refuse, and refusals that answered as server errors.

-- Whether a document names the path: answered only for a path of the caller's own companies, so
-- it tells nothing about another company's files (as document_object_claimable).
create or replace function public.document_object_unclaimed(p_path text) returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select public.is_company_member(public.document_object_company(p_path))
     and not exists (select 1 from public.documents d where d.storage_path = p_path)
$$;

-- Writing under a record's folder (a rule's record_path: a survey's, its estimate requests', a
-- contract check's) needs the right to edit that record: a member who may store other documents
-- could otherwise take the paths the application writes there later.
create function public.document_record_path_named(p_path text) returns boolean
language sql stable set search_path = public, pg_temp as $$
  select exists (select 1 from public.document_link_rules r
                 where r.record_path is not null and substr(p_path, 38) ~ r.record_path)
$$;
revoke all on function public.document_record_path_named(text) from public, anon;
grant execute on function public.document_record_path_named(text) to authenticated, service_role;

drop policy quillane_documents_insert on storage.objects;
create policy quillane_documents_insert on storage.objects for insert to authenticated
  with check (bucket_id = 'quillane-documents'
              and (public.document_record_path_editable(public.document_object_company(name), name)
                   or (not public.document_record_path_named(name)
                       and public.document_write_allowed(public.document_object_company(name), null))));

-- Surveys in full (contacts, notes) only with the surveys' own right. The planning calendar reads
-- the scheduled ones through this view, with the columns it shows, for members who see the
-- calendar or the surveys; it filters by those rights itself, as it reads the table as its owner.
create view public.site_survey_schedule with (security_barrier = true) as
  select s.id, s.company_id, s.status, s.scheduled_at, s.scheduled_duration_minutes, s.company_name, s.first_name,
         s.last_name, s.contact_name, s.address, s.city, s.request
  from public.site_surveys s
  where s.company_id in (select public.member_company_ids_allowing('calendar.view'))
     or s.company_id in (select public.member_company_ids_allowing('can_view_site_surveys'));
revoke all on public.site_survey_schedule from public, anon, authenticated;
grant select on public.site_survey_schedule to authenticated;
grant select on public.site_survey_schedule to service_role;

drop policy site_surveys_select on public.site_surveys;
create policy site_surveys_select on public.site_surveys for select to authenticated
  using (company_id in (select public.member_company_ids_allowing('can_view_site_surveys')));

-- The statistics page's survey counts per local month, for members who see statistics: counts,
-- never a survey's columns.
create function public.statistics_survey_counts(p_company_id uuid, p_time_zone text) returns jsonb
language sql stable security definer set search_path = public, pg_temp as $$
  select case when coalesce(public.member_feature_allowed(p_company_id, 'statistics.view'), false) then coalesce((
      select jsonb_agg(jsonb_build_object('year', g.y, 'month', g.m, 'count', g.n) order by g.y, g.m)
      from (
        select extract(year from coalesce(s.scheduled_at, s.created_at) at time zone p_time_zone)::integer as y,
               extract(month from coalesce(s.scheduled_at, s.created_at) at time zone p_time_zone)::integer as m,
               count(*)::integer as n
        from public.site_surveys s
        where s.company_id = p_company_id
        group by 1, 2) g), '[]'::jsonb)
  else '[]'::jsonb end
$$;
revoke all on function public.statistics_survey_counts(uuid, text) from public, anon;
grant execute on function public.statistics_survey_counts(uuid, text) to authenticated;

create or replace function public.company_statistics(p_company_id uuid, p_time_zone text) returns jsonb
language plpgsql stable set search_path = public, pg_temp as $$
declare
  v_result jsonb;
begin
  if not coalesce(public.member_feature_allowed(p_company_id, 'statistics.view'), false) then
    raise exception 'Accesso negato.' using errcode = '42501';
  end if;
  if p_time_zone is null then
    raise exception 'Fuso orario non valido.' using errcode = '22023';
  end if;
  begin
    perform now() at time zone p_time_zone;
  exception when invalid_parameter_value then
    raise exception 'Fuso orario non valido.' using errcode = '22023';
  end;

  select jsonb_build_object(
    'interventions', coalesce((
      select jsonb_agg(jsonb_build_object('year', g.y, 'month', g.m, 'technician_user_id', g.t, 'count', g.n,
                                          'worked_hours', g.h, 'minutes', g.mi)
                       order by g.y, g.m, g.t)
      from (
        select extract(year from i.statistics_at at time zone p_time_zone)::integer as y,
               extract(month from i.statistics_at at time zone p_time_zone)::integer as m,
               i.technician_user_id as t,
               count(*)::integer as n,
               coalesce(sum(i.worked_hours), 0) as h,
               coalesce(sum(case
                 when i.worked_hours is null and i.started_at is not null and i.completed_at is not null
                 then greatest(floor(extract(epoch from i.completed_at) / 60)
                               - floor(extract(epoch from i.started_at) / 60), 0)
               end), 0)::bigint as mi
        from public.interventions i
        where i.company_id = p_company_id and i.status in ('awaiting_validation', 'closed')
        group by 1, 2, 3) g), '[]'::jsonb),
    'intervention_years', coalesce((
      select jsonb_agg(y.y order by y.y)
      from (select distinct extract(year from i.statistics_at at time zone p_time_zone)::integer as y
            from public.interventions i where i.company_id = p_company_id) y), '[]'::jsonb),
    'surveys', public.statistics_survey_counts(p_company_id, p_time_zone),
    'assistance', (
      select jsonb_build_object(
               'contracts', count(*)::integer,
               'without_fee', (count(*) filter (where c.assistance_contract_annual_fee is null))::integer,
               'annual_cents', coalesce(sum(round(c.assistance_contract_annual_fee * 100)), 0)::bigint)
      from public.customers c
      where c.company_id = p_company_id and c.active and c.has_assistance_contract))
  into v_result;
  return v_result;
end
$$;

-- The company key is sealed only for a device an administrator approved (and not revoked).
create or replace function public.vault_envelope_write_allowed(p_company_id uuid, p_device_id uuid, p_key_version integer)
returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select public.vault_level_allows(p_company_id, 'admin')
     and exists (select 1 from public.vault_devices d
                 where d.id = p_device_id and d.company_id = p_company_id and d.approved and not d.revoked)
     and p_key_version = public.vault_key_version_of(p_company_id)
     and (not public.vault_initialised(p_company_id) or public.vault_caller_holds_key(p_company_id))
$$;

-- A support request nobody accepted lapses a day after it was made, as an access ends at its
-- expiry: it reads "expired" (its expiry the lapse) and can no longer be accepted.
create function public.support_request_lapsed(p_request public.support_requests) returns boolean
language sql stable set search_path = public, pg_temp as $$
  select p_request.status = 'pending' and p_request.created_at <= now() - interval '24 hours'
$$;
revoke all on function public.support_request_lapsed(public.support_requests) from public, anon, authenticated;

create or replace function public.support_request_json(p_request public.support_requests) returns jsonb
language sql stable security definer set search_path = public, pg_temp as $$
  select jsonb_build_object(
    'id', p_request.id,
    'company_id', p_request.company_id,
    'company_name', (select c.name from public.companies c where c.id = p_request.company_id),
    'status', case when p_request.status = 'active' and p_request.expires_at <= now() then 'expired'
                   when public.support_request_lapsed(p_request) then 'expired'
                   else p_request.status end,
    'reason', p_request.reason,
    'scopes', to_jsonb(p_request.scopes),
    'requested_duration_minutes', p_request.requested_duration_minutes,
    'created_at', p_request.created_at,
    'approved_at', p_request.approved_at,
    'expires_at', case when public.support_request_lapsed(p_request) then p_request.created_at + interval '24 hours'
                       else p_request.expires_at end)
$$;

create or replace function public.support_requests_listed(p_company_id uuid, p_limit integer) returns jsonb
language sql stable security definer set search_path = public, pg_temp as $$
  select coalesce(jsonb_agg(public.support_request_json(r) order by r_open desc, (r).created_at desc, (r).id), '[]'::jsonb)
  from (
    (select s, true as open from public.support_requests s
     where (p_company_id is null or s.company_id = p_company_id)
       and ((s.status = 'pending' and not public.support_request_lapsed(s))
            or (s.status = 'active' and s.expires_at > now())))
    union all
    (select s, false from public.support_requests s
     where (p_company_id is null or s.company_id = p_company_id)
       and not ((s.status = 'pending' and not public.support_request_lapsed(s))
                or (s.status = 'active' and s.expires_at > now()))
     order by s.created_at desc, s.id
     limit p_limit)
  ) listed(r, r_open)
$$;

create or replace function public.developer_activate_support_access(p_request_id uuid) returns jsonb
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  v_row public.support_requests;
begin
  perform public.require_platform_developer();
  select * into v_row from public.support_requests where id = p_request_id for update;
  if not found or v_row.status <> 'pending' or public.support_request_lapsed(v_row) then
    raise exception 'Solo una richiesta in attesa può essere accettata.' using errcode = '22023';
  end if;
  update public.support_requests
  set status = 'active', approved_by = auth.uid(), approved_at = now(),
      expires_at = now() + make_interval(mins => requested_duration_minutes)
  where id = v_row.id returning * into v_row;
  perform public.support_platform_log('support_access_accepted', 'Accesso assistenza accettato.', v_row.id,
                                      jsonb_build_object('scopes', to_jsonb(v_row.scopes)));
  perform public.support_audit(v_row.company_id, 'support.accept', v_row.id, null,
                               jsonb_build_object('expires_at', v_row.expires_at));
  return public.support_request_json(v_row);
end
$$;

-- Refusals the callers must read as such, not as server failures: a limit reached or a state
-- that forbids the step (409), a row not found for this company (404).
create or replace function public.company_generate_server_activation_code(p_company_id uuid, p_name text, p_lifetime_minutes integer) returns jsonb
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  v_alphabet constant text := 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
  v_bytes bytea;
  v_code text := '';
  v_expires timestamptz;
  v_id uuid;
begin
  perform public.server_require_administrator(p_company_id);
  -- One generation at a time per company, so two at once cannot both pass the limit.
  perform 1 from public.companies where id = p_company_id for update;
  if (select count(*) from public.server_activation_codes c
      where c.company_id = p_company_id and c.used_at is null and c.revoked_at is null and c.expires_at > now()) >= 10 then
    raise exception 'Ci sono già 10 codici in attesa di utilizzo. Revocane uno prima di crearne un altro.'
      using errcode = 'PT409';
  end if;
  v_bytes := gen_random_bytes(16);
  for i in 0..15 loop
    v_code := v_code || substr(v_alphabet, (get_byte(v_bytes, i) % 32) + 1, 1);
  end loop;
  v_expires := now() + make_interval(mins => least(greatest(coalesce(p_lifetime_minutes, 30), 1), 30));
  insert into public.server_activation_codes (company_id, name, code_sha256, expires_at, created_by)
  values (p_company_id, left(nullif(btrim(p_name), ''), 200), encode(sha256(convert_to(v_code, 'UTF8')), 'hex'),
          v_expires, auth.uid())
  returning id into v_id;
  perform public.server_audit(p_company_id, 'server.code_created', 'server', v_id::text,
                              jsonb_build_object('expires_at', v_expires));
  return jsonb_build_array(jsonb_build_object(
    'code', substr(v_code, 1, 4) || '-' || substr(v_code, 5, 4) || '-' || substr(v_code, 9, 4) || '-' || substr(v_code, 13, 4),
    'expires_at', v_expires));
end
$$;

create or replace function public.reset_empty_vault_for_owner(p_company_id uuid) returns void
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  v_version integer;
begin
  if auth.uid() is null or not public.vault_level_allows(p_company_id, 'admin') then
    raise exception 'Operazione riservata agli amministratori del Vault.' using errcode = '42501';
  end if;
  v_version := public.vault_lock_key_state(p_company_id);
  if exists (select 1 from public.vault_entries e where e.company_id = p_company_id and e.active) then
    raise exception 'Il Vault è già inizializzato. Registra questo dispositivo e fallo approvare da un proprietario.'
      using errcode = 'PT409';
  end if;
  delete from public.vault_key_envelopes where company_id = p_company_id;
  update public.vault_devices
  set approved = false, approved_by = null, approved_at = null
  where company_id = p_company_id and approved and not revoked and user_id <> auth.uid();
  update public.vault_key_state set key_version = v_version + 1, updated_by = auth.uid(), updated_at = now()
  where company_id = p_company_id;
end
$$;

create or replace function public.save_alarm_zone(p_zone_id uuid, p_company_id uuid, p_device_id uuid, p_zone_number integer, p_name text, p_zone_type text, p_notes text, p_area_ids uuid[]) returns uuid
language plpgsql set search_path = public, pg_temp as $$
declare
  v_id uuid;
  v_company uuid;
  v_device uuid;
begin
  if auth.uid() is null then
    raise exception 'Utente non autenticato' using errcode = '42501';
  end if;
  if p_zone_id is null then
    insert into public.alarm_zones (company_id, device_id, zone_number, name, zone_type, notes)
    values (p_company_id, p_device_id, p_zone_number, p_name, p_zone_type, p_notes)
    returning id, company_id, device_id into v_id, v_company, v_device;
  else
    update public.alarm_zones
       set zone_number = p_zone_number, name = p_name, zone_type = p_zone_type, notes = p_notes
     where id = p_zone_id
    returning id, company_id, device_id into v_id, v_company, v_device;
    if v_id is null then
      raise exception 'Zona non trovata o non modificabile.' using errcode = 'PT404';
    end if;
    delete from public.alarm_zone_areas where zone_id = v_id;
  end if;
  insert into public.alarm_zone_areas (company_id, device_id, zone_id, area_id)
  select v_company, v_device, v_id, a.area_id
    from unnest(coalesce(p_area_ids, array[]::uuid[])) with ordinality as a(area_id, n)
   where a.area_id is not null
   order by a.n
  on conflict (zone_id, area_id) do nothing;
  return v_id;
end
$$;

create or replace function public.developer_delete_server(p_company_id uuid, p_server_id uuid) returns boolean
language plpgsql security definer set search_path = public, pg_temp as $$
begin
  perform public.require_platform_developer();
  delete from public.server_nodes where id = p_server_id and company_id = p_company_id;
  if not found then
    raise exception 'Server non trovato per questa azienda.' using errcode = 'PT404';
  end if;
  perform public.operator_platform_log('server_deleted', 'servers', 'Server eliminato dalla console.',
    jsonb_build_object('server_id', p_server_id, 'company_id', p_company_id));
  perform public.server_audit(p_company_id, 'server.deleted', 'server', p_server_id::text,
    jsonb_build_object('by', 'platform_operator'));
  return true;
end
$$;
