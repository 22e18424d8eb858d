-- The data SIM's PIN and PUK stay in `customers`, but no list may carry them: members read the
-- table column by column, every column but those two, and the edit dialog reads the SIM through
-- `customer_data_sim`, which answers only members who may edit customers.
-- A column added to `customers` later is unreadable until it is granted here too (the backend
-- tests check that every column but the two secrets is granted).

revoke select on public.customers from authenticated;
grant select (
  id, company_id, customer_type, first_name, last_name, company_name, tax_code, vat_number,
  email, phone, mobile, address, city, province, postal_code, country,
  has_assistance_contract, assistance_contract_type, assistance_contract_start_date,
  assistance_contract_annual_fee, notes, has_data_sim, data_sim_phone, data_sim_serial,
  active, created_by, created_at, updated_at
) on public.customers to authenticated;

-- The data SIM of one customer of the company: exactly one row, or an error.
create function public.customer_data_sim(p_company_id uuid, p_customer_id uuid) returns jsonb
language plpgsql stable security definer set search_path = public, pg_temp as $$
declare
  v_answer jsonb;
begin
  if auth.uid() is null then
    raise exception 'Utente non autenticato' using errcode = '42501';
  end if;
  if p_company_id is null or not public.member_feature_allowed(p_company_id, 'can_edit_customers') then
    raise exception 'Permesso negato' using errcode = '42501';
  end if;
  select jsonb_build_object(
           'has_data_sim', c.has_data_sim,
           'data_sim_phone', c.data_sim_phone,
           'data_sim_pin', c.data_sim_pin,
           'data_sim_puk', c.data_sim_puk,
           'data_sim_serial', c.data_sim_serial)
    into v_answer
    from public.customers c
   where c.company_id = p_company_id and c.id = p_customer_id;
  if v_answer is null then
    raise exception 'Cliente non trovato' using errcode = 'P0002';
  end if;
  return v_answer;
end
$$;
revoke all on function public.customer_data_sim(uuid, uuid) from public, anon;
grant execute on function public.customer_data_sim(uuid, uuid) to authenticated;

-- As before, but the answer leaves out the PIN and PUK: the caller gets the row it may read.
create or replace function public.create_customer_with_rental(p_customer jsonb, p_has_rental boolean default false)
returns jsonb
language plpgsql security definer set search_path = public, pg_temp as $$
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
  return to_jsonb(v_row) - 'data_sim_pin' - 'data_sim_puk';
end
$$;
revoke all on function public.create_customer_with_rental(jsonb, boolean) from public, anon;
grant execute on function public.create_customer_with_rental(jsonb, boolean) to authenticated;
