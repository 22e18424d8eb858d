-- Material requests: lists of materials a member asks the office to obtain. Members who may see
-- the section read their company's requests; every write goes through the material-requests
-- function (which checks the caller) or, for linking to an intervention, link_material_request.

create table public.material_requests (
  -- Chosen by the client when the request is first sent, so a repeated send finds the same row.
  id uuid primary key,
  company_id uuid not null references public.companies (id) on delete cascade,
  requested_by uuid references auth.users (id) on delete set null,
  requester_name text not null default '' check (char_length(requester_name) <= 400),
  customer_id uuid references public.customers (id) on delete set null,
  customer_name_snapshot text check (char_length(customer_name_snapshot) <= 400),
  intervention_id uuid references public.interventions (id) on delete set null,
  items jsonb not null default '[]'::jsonb
    check (jsonb_typeof(items) = 'array' and octet_length(items::text) <= 65536),
  notes text not null default '' check (char_length(notes) <= 4000),
  status text not null default 'open' check (status in ('open', 'completed')),
  email_status text not null default 'pending' check (char_length(email_status) <= 40),
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
-- The page's newest 200 and the panel's reads: a company's rows newest first, nulls last.
create index material_requests_company_list
  on public.material_requests (company_id, created_at desc nulls last, id);
create index material_requests_intervention on public.material_requests (intervention_id);
create index material_requests_customer on public.material_requests (customer_id);

alter table public.material_requests enable row level security;

create policy material_requests_select on public.material_requests for select to authenticated
  using (company_id in (select public.member_company_ids_allowing('materials.view')));
-- No write policy: the function and the link procedure write, after their own checks.

revoke all on public.material_requests from public, anon, authenticated;
grant select on public.material_requests to authenticated;
grant all on public.material_requests to service_role;

-- Links a request to an intervention of the same company: the caller edits interventions there,
-- the request is not linked yet and is either without customer or for the intervention's.
-- Any other case raises, with nothing changed.
create function public.link_material_request(p_request_id uuid, p_intervention_id uuid) returns void
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  v_company uuid;
  v_customer uuid;
  v_updated integer;
begin
  if auth.uid() is null then
    raise exception 'Utente non autenticato.' using errcode = '42501';
  end if;
  select i.company_id, i.customer_id into v_company, v_customer
    from public.interventions i where i.id = p_intervention_id;
  if v_company is null or not public.member_feature_allowed(v_company, 'can_edit_interventions') then
    raise exception 'Intervento non trovato.' using errcode = 'P0002';
  end if;
  update public.material_requests r
     set intervention_id = p_intervention_id, updated_at = now()
   where r.id = p_request_id
     and r.company_id = v_company
     and r.intervention_id is null
     and (r.customer_id is null or r.customer_id is not distinct from v_customer);
  get diagnostics v_updated = row_count;
  if v_updated = 0 then
    raise exception 'Richiesta materiale non collegabile a questo intervento.' using errcode = '42501';
  end if;
end;
$$;
revoke all on function public.link_material_request(uuid, uuid) from public, anon;
grant execute on function public.link_material_request(uuid, uuid) to authenticated;
