-- Estimate requests ("scheda tecnica preventivo"): after a survey the technician lists the
-- materials and the labour a job needs, for the administration to turn into a quote. One request
-- per survey. Members who see surveys read them, members who edit surveys write them; nobody
-- deletes one (it goes with its survey).

create table public.site_survey_estimate_requests (
  id uuid primary key default gen_random_uuid(),
  company_id uuid not null references public.companies (id) on delete cascade,
  site_survey_id uuid not null,
  status text not null default 'draft'
    check (status in ('draft', 'submitted', 'in_preparation', 'ready', 'sent', 'accepted', 'rejected')),
  materials jsonb not null default '[]'::jsonb
    check (jsonb_typeof(materials) = 'array' and octet_length(materials::text) <= 65536),
  labor_items jsonb not null default '[]'::jsonb
    check (jsonb_typeof(labor_items) = 'array' and octet_length(labor_items::text) <= 65536),
  equipment_notes text check (char_length(equipment_notes) <= 20000),
  technician_notes text check (char_length(technician_notes) <= 20000),
  admin_notes text check (char_length(admin_notes) <= 20000),
  created_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  submitted_at timestamptz,
  submitted_by uuid references auth.users (id) on delete set null,
  report_file_name text check (char_length(report_file_name) <= 300),
  report_storage_path text check (char_length(report_storage_path) <= 1000),
  unique (company_id, site_survey_id),
  foreign key (site_survey_id) references public.site_surveys (id) on delete cascade
);
create index site_survey_estimate_requests_survey on public.site_survey_estimate_requests (site_survey_id);

-- Whether the survey belongs to the company, for a member of it. Security definer: a member may
-- write a request for a survey its read rights would hide.
create function public.site_survey_in_company(p_site_survey_id uuid, p_company_id uuid) returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select public.is_company_member(p_company_id)
     and exists (select 1 from public.site_surveys s where s.id = p_site_survey_id and s.company_id = p_company_id)
$$;
revoke all on function public.site_survey_in_company(uuid, uuid) from public, anon;
grant execute on function public.site_survey_in_company(uuid, uuid) to authenticated, service_role;

alter table public.site_survey_estimate_requests enable row level security;
create policy site_survey_estimate_requests_select on public.site_survey_estimate_requests for select to authenticated
  using (company_id in (select public.member_company_ids_allowing('can_view_site_surveys')));
create policy site_survey_estimate_requests_insert on public.site_survey_estimate_requests for insert to authenticated
  with check (public.member_feature_allowed(company_id, 'can_edit_site_surveys')
              and public.site_survey_in_company(site_survey_id, company_id));
create policy site_survey_estimate_requests_update on public.site_survey_estimate_requests for update to authenticated
  using (public.member_feature_allowed(company_id, 'can_edit_site_surveys'))
  with check (public.member_feature_allowed(company_id, 'can_edit_site_surveys')
              and public.site_survey_in_company(site_survey_id, company_id));
-- No delete policy: a request goes with its survey.

revoke all on public.site_survey_estimate_requests from public, anon, authenticated;
grant select, insert, update on public.site_survey_estimate_requests to authenticated;
grant all on public.site_survey_estimate_requests to service_role;

-- Company, survey, author and creation time are the backend's; so are the write time and the
-- stamps of a transmission, set when the row moves into "submitted". A report path names this
-- request's own folder.
create function public.site_survey_estimate_requests_guard() returns trigger
language plpgsql set search_path = public, pg_temp as $$
begin
  if current_user <> 'authenticated' or auth.uid() is null then
    return new;
  end if;
  if tg_op = 'INSERT' then
    new.created_by := auth.uid();
    new.created_at := now();
    new.submitted_at := null;
    new.submitted_by := null;
  else
    new.id := old.id;
    new.company_id := old.company_id;
    new.site_survey_id := old.site_survey_id;
    new.created_by := old.created_by;
    new.created_at := old.created_at;
    new.submitted_at := old.submitted_at;
    new.submitted_by := old.submitted_by;
  end if;
  new.updated_at := now();
  if new.status = 'submitted' and (tg_op = 'INSERT' or old.status is distinct from 'submitted') then
    new.submitted_at := now();
    new.submitted_by := auth.uid();
  end if;
  if new.report_storage_path is not null
     and left(new.report_storage_path, char_length(new.company_id::text || '/site_surveys/' || new.site_survey_id::text
                                                    || '/estimate_requests/' || new.id::text || '/'))
         <> new.company_id::text || '/site_surveys/' || new.site_survey_id::text || '/estimate_requests/'
            || new.id::text || '/' then
    raise exception 'Percorso della scheda non valido.' using errcode = '42501';
  end if;
  return new;
end;
$$;
revoke all on function public.site_survey_estimate_requests_guard() from public, anon;
create trigger site_survey_estimate_requests_guard before insert or update on public.site_survey_estimate_requests
  for each row execute function public.site_survey_estimate_requests_guard();

-- Whether the caller may edit the survey, so replace the files under its folder (the sheets of
-- its estimate request among them).
create function public.site_survey_editable(p_site_survey_id uuid, p_company_id uuid) returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select public.member_feature_allowed(p_company_id, 'can_edit_site_surveys')
     and exists (select 1 from public.site_surveys s where s.id = p_site_survey_id and s.company_id = p_company_id)
$$;
revoke all on function public.site_survey_editable(uuid, uuid) from public, anon;
grant execute on function public.site_survey_editable(uuid, uuid) to authenticated, service_role;

update public.document_link_rules
set record_path = '^site_surveys/([0-9a-fA-F-]{36})/', edit_function = 'public.site_survey_editable'
where link_column = 'site_survey_id';

-- A prospect's survey becomes a customer (unless it names one) and a work order for it; the
-- survey's documents without a customer go to that customer. The survey is locked, so a second
-- caller, at once or later, gets the same work order back and no second customer.
create function public.convert_site_survey_to_work_order(p_survey_id uuid) returns jsonb
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  v_survey public.site_surveys%rowtype;
  v_customer uuid;
  v_work_order uuid;
  v_title text;
begin
  if auth.uid() is null then
    raise exception 'Utente non autenticato.' using errcode = '42501';
  end if;
  select * into v_survey from public.site_surveys where id = p_survey_id;
  if not found or not public.member_feature_allowed(v_survey.company_id, 'can_edit_site_surveys') then
    raise exception 'Sopralluogo non trovato o non modificabile.' using errcode = '42501';
  end if;
  select * into v_survey from public.site_surveys where id = p_survey_id for update;
  if v_survey.converted_work_order_id is not null then
    return jsonb_build_object('work_order_id', v_survey.converted_work_order_id::text);
  end if;

  v_customer := v_survey.customer_id;
  if v_customer is null then
    insert into public.customers (company_id, customer_type, first_name, last_name, company_name, email, phone,
                                  mobile, address, city, province, postal_code, country, notes, created_by)
    values (v_survey.company_id,
            case when btrim(coalesce(v_survey.company_name, '')) <> '' then 'company' else 'private' end,
            nullif(btrim(v_survey.first_name), ''),
            -- A private customer is known by a name: the contact's when no first or last name is set.
            case when btrim(coalesce(v_survey.company_name, '')) = ''
                      and btrim(coalesce(v_survey.first_name, '')) = '' and btrim(coalesce(v_survey.last_name, '')) = ''
                 then btrim(v_survey.contact_name) else nullif(btrim(v_survey.last_name), '') end,
            nullif(btrim(v_survey.company_name), ''), nullif(btrim(v_survey.email), ''),
            nullif(btrim(v_survey.phone), ''), nullif(btrim(v_survey.mobile), ''), nullif(btrim(v_survey.address), ''),
            nullif(btrim(v_survey.city), ''), nullif(btrim(v_survey.province), ''),
            nullif(btrim(v_survey.postal_code), ''), nullif(btrim(v_survey.country), ''),
            nullif(btrim(v_survey.notes), ''), auth.uid())
    returning id into v_customer;
  end if;

  v_title := btrim(split_part(coalesce(v_survey.request, ''), E'\n', 1));
  if v_title = '' then
    v_title := 'Commessa da sopralluogo';
  end if;
  insert into public.work_orders (company_id, customer_id, title, notes, created_by)
  values (v_survey.company_id, v_customer, left(v_title, 1000), nullif(btrim(v_survey.request), ''), auth.uid())
  returning id into v_work_order;

  update public.documents set customer_id = v_customer
  where company_id = v_survey.company_id and site_survey_id = v_survey.id and customer_id is null;

  update public.site_surveys
  set customer_id = v_customer, converted_work_order_id = v_work_order, status = 'converted', updated_at = now()
  where id = v_survey.id;
  return jsonb_build_object('work_order_id', v_work_order::text);
end;
$$;
revoke all on function public.convert_site_survey_to_work_order(uuid) from public, anon;
grant execute on function public.convert_site_survey_to_work_order(uuid) to authenticated;
