-- The rights the pages check are the database's rules too: a member without the right reads
-- and writes nothing through the API, whatever the pages show.

-- The caller's active companies that grant a feature right, evaluated once per query (not
-- once per row) by the read policies below.
create function public.member_company_ids_allowing(p_capability text) returns setof uuid
language sql stable security definer set search_path = public, pg_temp as $$
  select c.id from public.member_company_ids() as c(id)
  where public.member_feature_allowed(c.id, p_capability)
$$;
revoke all on function public.member_company_ids_allowing(text) from public, anon;
grant execute on function public.member_company_ids_allowing(text) to authenticated, service_role;

drop policy customers_select on public.customers;
create policy customers_select on public.customers for select to authenticated
  using (company_id in (select public.member_company_ids_allowing('can_view_customers')));

-- The customer dialogs read a customer's active rental: editors of customers read contracts too.
drop policy rental_contracts_select on public.rental_contracts;
create policy rental_contracts_select on public.rental_contracts for select to authenticated
  using (company_id in (select public.member_company_ids_allowing('can_view_rental_contracts'))
         or company_id in (select public.member_company_ids_allowing('can_edit_customers')));

-- Whether a customer belongs to a company, answered whatever the caller may read, so that a
-- contract editor without the customers' read right is judged by the same rule.
create function public.customer_in_company(p_customer_id uuid, p_company_id uuid) returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select exists (select 1 from public.customers c where c.id = p_customer_id and c.company_id = p_company_id)
$$;
revoke all on function public.customer_in_company(uuid, uuid) from public, anon;
grant execute on function public.customer_in_company(uuid, uuid) to authenticated, service_role;

drop policy rental_contracts_insert on public.rental_contracts;
create policy rental_contracts_insert on public.rental_contracts for insert to authenticated
  with check ((public.member_feature_allowed(company_id, 'can_edit_customers')
               or public.member_feature_allowed(company_id, 'can_edit_rental_contracts'))
              and (customer_id is null or public.customer_in_company(customer_id, company_id)));
-- An update may not point a contract at another company's customer either.
drop policy rental_contracts_update on public.rental_contracts;
create policy rental_contracts_update on public.rental_contracts for update to authenticated
  using (public.member_feature_allowed(company_id, 'can_edit_customers')
         or public.member_feature_allowed(company_id, 'can_edit_rental_contracts'))
  with check ((public.member_feature_allowed(company_id, 'can_edit_customers')
               or public.member_feature_allowed(company_id, 'can_edit_rental_contracts'))
              and (customer_id is null or public.customer_in_company(customer_id, company_id)));

-- Author and creation time of a customer are the backend's: the signed-in caller and now.
create function public.customers_set_author() returns trigger
language plpgsql set search_path = public, pg_temp as $$
begin
  if auth.uid() is not null then
    new.created_by := auth.uid();
    new.created_at := now();
    new.updated_at := now();
  end if;
  return new;
end
$$;
create trigger customers_set_author before insert on public.customers
  for each row execute function public.customers_set_author();

create or replace function public.customers_keep_owner() returns trigger
language plpgsql set search_path = public, pg_temp as $$
begin
  new.company_id := old.company_id;
  new.created_by := old.created_by;
  new.created_at := old.created_at;
  new.updated_at := now();
  return new;
end
$$;

-- Administrators edit the company's profile; switching the company off (or on) is the owner's.
create function public.companies_guard_owner_columns() returns trigger
language plpgsql set search_path = public, pg_temp as $$
begin
  if auth.uid() is null then
    return new;
  end if;
  new.id := old.id;
  new.created_at := old.created_at;
  if new.active is distinct from old.active and not public.has_company_role(old.id, array['owner']) then
    raise exception 'Solo il titolare può attivare o disattivare l’azienda' using errcode = '42501';
  end if;
  return new;
end
$$;
create trigger companies_guard_owner_columns before update on public.companies
  for each row execute function public.companies_guard_owner_columns();
