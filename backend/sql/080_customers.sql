-- The company's customers and the rental contract columns the customer pages use.
-- Members read; writes need the can_edit_customers right; the permanent
-- deletion is a procedure for owners and administrators only.

create table public.customers (
  id uuid primary key default gen_random_uuid(),
  company_id uuid not null references public.companies (id) on delete cascade,
  customer_type text not null default 'private',
  first_name text,
  last_name text,
  company_name text,
  tax_code text,
  vat_number text,
  email text,
  phone text,
  mobile text,
  address text,
  city text,
  province text,
  postal_code text,
  country text,
  has_assistance_contract boolean not null default false,
  assistance_contract_type text,
  assistance_contract_start_date date,
  assistance_contract_annual_fee numeric(12, 2)
    check (assistance_contract_annual_fee is null
           or assistance_contract_annual_fee between 0 and 9999999999.99),
  notes text,
  has_data_sim boolean not null default false,
  data_sim_phone text,
  data_sim_pin text,
  data_sim_puk text,
  data_sim_serial text,
  active boolean not null default true,
  created_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index customers_company_active_created on public.customers (company_id, active, created_at desc);

-- A customer with a rental contract is kept (and only deactivated) by the
-- permanent deletion: the contract is a record the contracts side still needs.
create table public.rental_contracts (
  id uuid primary key default gen_random_uuid(),
  company_id uuid not null references public.companies (id) on delete cascade,
  customer_id uuid references public.customers (id) on delete restrict,
  contract_year integer not null default extract(year from now())::integer,
  title text not null default 'Contratto di noleggio',
  status text not null default 'active',
  created_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index rental_contracts_company_customer on public.rental_contracts (company_id, customer_id);

alter table public.customers enable row level security;
alter table public.rental_contracts enable row level security;

create policy customers_select on public.customers for select to authenticated
  using (public.is_company_member(company_id));
create policy customers_insert on public.customers for insert to authenticated
  with check (public.member_feature_allowed(company_id, 'can_edit_customers'));
create policy customers_update on public.customers for update to authenticated
  using (public.member_feature_allowed(company_id, 'can_edit_customers'))
  with check (public.member_feature_allowed(company_id, 'can_edit_customers'));
-- No delete policy: rows go only through delete_customers_permanently.

create policy rental_contracts_select on public.rental_contracts for select to authenticated
  using (public.is_company_member(company_id));
create policy rental_contracts_insert on public.rental_contracts for insert to authenticated
  with check ((public.member_feature_allowed(company_id, 'can_edit_customers')
               or public.member_feature_allowed(company_id, 'can_edit_rental_contracts'))
              and (customer_id is null or exists (
                    select 1 from public.customers c where c.id = customer_id and c.company_id = rental_contracts.company_id)));
create policy rental_contracts_update on public.rental_contracts for update to authenticated
  using (public.member_feature_allowed(company_id, 'can_edit_customers')
         or public.member_feature_allowed(company_id, 'can_edit_rental_contracts'))
  with check (public.member_feature_allowed(company_id, 'can_edit_customers')
              or public.member_feature_allowed(company_id, 'can_edit_rental_contracts'));

grant select, insert, update on public.customers, public.rental_contracts to authenticated;
grant all on public.customers, public.rental_contracts to service_role;

-- The owner of a row never moves: company and author stay what they were.
create function public.customers_keep_owner() returns trigger
language plpgsql set search_path = public as $$
begin
  new.company_id := old.company_id;
  new.created_by := old.created_by;
  new.updated_at := now();
  return new;
end
$$;
create trigger customers_keep_owner before update on public.customers
  for each row execute function public.customers_keep_owner();

-- Stores one customer from p_customer, and a running rental contract for it
-- when asked, in one transaction; answers the stored row.
create function public.create_customer_with_rental(p_customer jsonb, p_has_rental boolean default false)
returns jsonb
language plpgsql security definer set search_path = public as $$
declare
  v_company uuid;
  v_row public.customers;
begin
  if auth.uid() is null then
    raise exception 'Utente non autenticato' using errcode = '42501';
  end if;
  begin
    v_company := (p_customer ->> 'company_id')::uuid;
  exception when invalid_text_representation then
    v_company := null;
  end;
  if v_company is null or not public.member_feature_allowed(v_company, 'can_edit_customers') then
    raise exception 'Permesso negato per la creazione del cliente' using errcode = '42501';
  end if;

  insert into public.customers (
    company_id, customer_type, first_name, last_name, company_name, tax_code, vat_number,
    email, phone, mobile, address, city, province, postal_code, country,
    has_assistance_contract, assistance_contract_type, assistance_contract_start_date,
    assistance_contract_annual_fee, notes, has_data_sim, data_sim_phone, data_sim_pin,
    data_sim_puk, data_sim_serial, created_by)
  values (
    v_company, coalesce(p_customer ->> 'customer_type', 'private'),
    p_customer ->> 'first_name', p_customer ->> 'last_name', p_customer ->> 'company_name',
    p_customer ->> 'tax_code', p_customer ->> 'vat_number', p_customer ->> 'email',
    p_customer ->> 'phone', p_customer ->> 'mobile', p_customer ->> 'address', p_customer ->> 'city',
    p_customer ->> 'province', p_customer ->> 'postal_code', p_customer ->> 'country',
    coalesce((p_customer ->> 'has_assistance_contract')::boolean, false),
    p_customer ->> 'assistance_contract_type',
    (p_customer ->> 'assistance_contract_start_date')::date,
    (p_customer ->> 'assistance_contract_annual_fee')::numeric,
    p_customer ->> 'notes',
    coalesce((p_customer ->> 'has_data_sim')::boolean, false),
    p_customer ->> 'data_sim_phone', p_customer ->> 'data_sim_pin',
    p_customer ->> 'data_sim_puk', p_customer ->> 'data_sim_serial',
    auth.uid())
  returning * into v_row;

  if coalesce(p_has_rental, false) then
    insert into public.rental_contracts (company_id, customer_id, contract_year, title, status, created_by)
    values (v_company, v_row.id, extract(year from now())::integer, 'Contratto di noleggio', 'active', auth.uid());
  end if;
  return to_jsonb(v_row);
end
$$;

-- Deletes the given customers of one company; a row that other records still
-- refer to is deactivated instead. Answers which were deleted and which
-- deactivated; identifiers of other companies are left alone.
create function public.delete_customers_permanently(p_company_id uuid, p_customer_ids uuid[])
returns jsonb
language plpgsql security definer set search_path = public as $$
declare
  v_id uuid;
  v_deleted jsonb := '[]'::jsonb;
  v_deactivated jsonb := '[]'::jsonb;
begin
  if not public.has_company_role(p_company_id, array['owner', 'admin']) then
    raise exception 'Solo titolari e amministratori possono eliminare clienti' using errcode = '42501';
  end if;
  for v_id in
    select c.id from public.customers c
    where c.company_id = p_company_id and c.id = any (coalesce(p_customer_ids, '{}'))
  loop
    begin
      delete from public.customers where id = v_id;
      v_deleted := v_deleted || to_jsonb(v_id::text);
    exception when foreign_key_violation or restrict_violation then
      update public.customers set active = false where id = v_id;
      v_deactivated := v_deactivated || to_jsonb(v_id::text);
    end;
  end loop;
  return jsonb_build_object('deleted', v_deleted, 'deactivated', v_deactivated);
end
$$;

-- The self-ticketing status of each customer, for owners and administrators.
-- Statuses come with the self-ticketing accounts; until a customer has one it
-- has no entry.
create function public.customer_ticketing_status(p_company_id uuid) returns jsonb
language plpgsql stable security definer set search_path = public as $$
begin
  if not public.has_company_role(p_company_id, array['owner', 'admin']) then
    raise exception 'Permesso negato' using errcode = '42501';
  end if;
  return '{}'::jsonb;
end
$$;

revoke all on function public.create_customer_with_rental(jsonb, boolean),
  public.delete_customers_permanently(uuid, uuid[]), public.customer_ticketing_status(uuid) from public;
grant execute on function public.create_customer_with_rental(jsonb, boolean),
  public.delete_customers_permanently(uuid, uuid[]), public.customer_ticketing_status(uuid) to authenticated;
