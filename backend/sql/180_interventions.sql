-- Interventions: the service calls at a customer, from the request to the office's validation.
-- Members who may view interventions read them; those who may edit them create and change them.
-- Closing (and changing a closed one) needs the validation right, the economic terms the cost
-- right; the backend keeps owner, author, version and notice stamps. Rows go only with their
-- customer.

-- A customer's site. Nothing writes sites yet; an intervention may name one of its company.
create table if not exists public.sites (
  id uuid primary key default gen_random_uuid(),
  company_id uuid not null references public.companies (id) on delete cascade,
  name text not null default ''
);
alter table public.sites enable row level security;
drop policy if exists sites_select on public.sites;
create policy sites_select on public.sites for select to authenticated
  using (company_id in (select public.member_company_ids_allowing('can_view_customers')));
revoke all on public.sites from public, anon, authenticated;
grant select on public.sites to authenticated;
grant all on public.sites to service_role;

-- The rest of the record. Amounts, hours and the VAT rate keep two decimals, so what the dialog
-- shows is what comes back. customer_id stays nullable for rows written by the backend's own
-- procedures; every client write must name a customer of the company (policies below).
alter table public.interventions
  add column customer_id uuid references public.customers (id) on delete cascade,
  add column site_id uuid references public.sites (id) on delete set null,
  add column system_id uuid references public.systems (id) on delete set null,
  add column technician_user_id uuid references auth.users (id) on delete set null,
  add column request_received_at timestamptz,
  add column created_by uuid references auth.users (id) on delete set null,
  add column scheduled_at timestamptz,
  add column scheduled_duration_minutes integer not null default 60
    check (scheduled_duration_minutes between 0 and 100000),
  add column started_at timestamptz,
  add column completed_at timestamptz,
  add column technician_completed_at timestamptz,
  add column validated_at timestamptz,
  add column validated_by uuid references auth.users (id) on delete set null,
  add column description text not null default '' check (char_length(description) <= 20000),
  add column work_performed text check (char_length(work_performed) <= 20000),
  add column materials_used text check (char_length(materials_used) <= 20000),
  add column outcome text check (char_length(outcome) <= 20000),
  add column notes text check (char_length(notes) <= 20000),
  add column call_cost numeric(12, 2) not null default 0 check (call_cost >= 0),
  add column material_cost numeric(12, 2) not null default 0 check (material_cost >= 0),
  add column hourly_rate numeric(12, 2) not null default 0 check (hourly_rate >= 0),
  add column worked_hours numeric(8, 2) check (worked_hours >= 0),
  add column vat_rate numeric(5, 2) not null default 22 check (vat_rate between 0 and 100),
  add column under_warranty boolean not null default false,
  add column show_costs boolean not null default true,
  add column signed_by_name text check (char_length(signed_by_name) <= 500),
  -- A PNG signature in Base64: a few hundred kilobytes at most.
  add column signature_base64 text check (octet_length(signature_base64) <= 2097152),
  add column assignment_notified_at timestamptz,
  add column report_notified_at timestamptz,
  add column customer_report_sent_at timestamptz,
  add column updated_at timestamptz not null default now();

-- The list: a company's rows by planned time, newest first, unplanned last, then id.
create index if not exists interventions_company_list
  on public.interventions (company_id, scheduled_at desc nulls last, id);
create index if not exists interventions_customer on public.interventions (customer_id);
create index if not exists interventions_system on public.interventions (system_id);

-- Whether a site belongs to the company, whatever the caller may read.
create function public.site_in_company(p_site_id uuid, p_company_id uuid) returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select exists (select 1 from public.sites s where s.id = p_site_id and s.company_id = p_company_id)
$$;
-- Whether a user is an active member of the company; answered only to the company's own members,
-- so nobody learns who works where.
create function public.user_active_in_company(p_user_id uuid, p_company_id uuid) returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select public.is_company_member(p_company_id)
     and exists (select 1 from public.company_members m
                 where m.company_id = p_company_id and m.user_id = p_user_id and m.active)
$$;
revoke all on function public.site_in_company(uuid, uuid), public.user_active_in_company(uuid, uuid)
  from public, anon;
grant execute on function public.site_in_company(uuid, uuid), public.user_active_in_company(uuid, uuid)
  to authenticated, service_role;

-- Every reference of a written row belongs to the row's company. A technician removed from the
-- team may stay on the rows that already name them.
create function public.intervention_references_valid(p_company_id uuid, p_customer_id uuid, p_system_id uuid,
                                                     p_site_id uuid, p_technician uuid, p_old_technician uuid)
returns boolean
language sql stable set search_path = public, pg_temp as $$
  select p_customer_id is not null
     and public.customer_in_company(p_customer_id, p_company_id)
     and (p_system_id is null or public.system_in_company(p_system_id, p_customer_id, p_company_id))
     and (p_site_id is null or public.site_in_company(p_site_id, p_company_id))
     and (p_technician is null or p_technician is not distinct from p_old_technician
          or public.user_active_in_company(p_technician, p_company_id))
$$;
revoke all on function public.intervention_references_valid(uuid, uuid, uuid, uuid, uuid, uuid) from public, anon;
grant execute on function public.intervention_references_valid(uuid, uuid, uuid, uuid, uuid, uuid)
  to authenticated, service_role;

-- The technician a row named before an update, for the reference check of the update's policy.
create function public.intervention_technician(p_id uuid) returns uuid
language sql stable security definer set search_path = public, pg_temp as $$
  select i.technician_user_id from public.interventions i
  where i.id = p_id and public.is_company_member(i.company_id)
$$;
revoke all on function public.intervention_technician(uuid) from public, anon;
grant execute on function public.intervention_technician(uuid) to authenticated, service_role;

drop policy if exists interventions_select on public.interventions;
create policy interventions_select on public.interventions for select to authenticated
  using (company_id in (select public.member_company_ids_allowing('can_view_interventions')));
create policy interventions_insert on public.interventions for insert to authenticated
  with check (public.member_feature_allowed(company_id, 'can_edit_interventions')
              and public.intervention_references_valid(company_id, customer_id, system_id, site_id,
                                                       technician_user_id, null));
create policy interventions_update on public.interventions for update to authenticated
  using (public.member_feature_allowed(company_id, 'can_edit_interventions'))
  with check (public.member_feature_allowed(company_id, 'can_edit_interventions')
              and public.intervention_references_valid(company_id, customer_id, system_id, site_id,
                                                       technician_user_id, public.intervention_technician(id)));
-- No delete policy: an intervention goes only with its customer.

revoke all on public.interventions from public, anon, authenticated;
grant select, insert, update on public.interventions to authenticated;
grant all on public.interventions to service_role;

-- What a client may not decide on its own. Runs for the API's signed-in role only: the backend's
-- functions write the notice stamps on their own connection.
create function public.interventions_guard() returns trigger
language plpgsql set search_path = public, pg_temp as $$
declare
  v_validator boolean;
  v_costs boolean;
begin
  if current_user <> 'authenticated' or auth.uid() is null then
    return new;
  end if;
  if tg_op = 'INSERT' then
    new.created_by := auth.uid();
    new.created_at := now();
    new.updated_at := now();
    new.validated_by := null;
    new.assignment_notified_at := null;
    new.report_notified_at := null;
    new.customer_report_sent_at := null;
  else
    new.company_id := old.company_id;
    new.created_by := old.created_by;
    new.created_at := old.created_at;
    new.validated_by := old.validated_by;
    new.assignment_notified_at := old.assignment_notified_at;
    new.report_notified_at := old.report_notified_at;
    new.customer_report_sent_at := old.customer_report_sent_at;
    -- The version the next save filters on: the database's clock, whatever the client's says.
    new.updated_at := now();
  end if;

  v_validator := public.has_company_role(new.company_id, array['owner', 'admin'])
                 or public.member_feature_allowed(new.company_id, 'can_validate_interventions');
  if (new.status = 'closed' or (tg_op = 'UPDATE' and old.status = 'closed')) and not v_validator then
    raise exception using errcode = '42501',
      message = 'Solo titolari, amministratori e chi può validare gli interventi possono chiudere un intervento o modificarne uno chiuso.';
  end if;
  if new.status = 'closed' and (tg_op = 'INSERT' or old.status is distinct from 'closed') then
    new.validated_by := auth.uid();
  end if;

  if tg_op = 'INSERT' then
    v_costs := new.call_cost = 0 and new.material_cost = 0 and new.hourly_rate = 0 and new.worked_hours is null
               and new.vat_rate = 22 and not new.under_warranty and new.show_costs;
  else
    v_costs := new.call_cost = old.call_cost and new.material_cost = old.material_cost
               and new.hourly_rate = old.hourly_rate and new.worked_hours is not distinct from old.worked_hours
               and new.vat_rate = old.vat_rate and new.under_warranty = old.under_warranty
               and new.show_costs = old.show_costs;
  end if;
  if not v_costs and not (public.has_company_role(new.company_id, array['owner', 'admin'])
                          or public.member_feature_allowed(new.company_id, 'can_edit_intervention_costs')) then
    raise exception using errcode = '42501',
      message = 'Solo titolari, amministratori e chi può modificare i costi possono cambiare le condizioni economiche dell’intervento.';
  end if;
  return new;
end
$$;
create trigger interventions_guard before insert or update on public.interventions
  for each row execute function public.interventions_guard();
revoke all on function public.interventions_guard() from public, anon, authenticated;

-- The local backend's outbox (absent from a hosted project) keeps the report a mail carries.
do $$
begin
  if to_regclass('local.outbox') is not null then
    alter table local.outbox add column if not exists attachment_name text;
    alter table local.outbox add column if not exists attachment bytea;
  end if;
end
$$;
