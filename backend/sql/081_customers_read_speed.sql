-- Reading a large customer list: the membership check runs once per query instead of
-- once per row, and the list's order (newest first, nulls last) comes from the index,
-- so a page is read without sorting the whole company.

-- The active companies the caller belongs to.
create function public.member_company_ids() returns setof uuid
language sql stable security definer set search_path = public as $$
  select m.company_id from public.company_members m
  join public.companies c on c.id = m.company_id
  where m.user_id = auth.uid() and m.active and c.active
$$;
revoke all on function public.member_company_ids() from public;
grant execute on function public.member_company_ids() to authenticated, service_role;

drop policy customers_select on public.customers;
create policy customers_select on public.customers for select to authenticated
  using (company_id in (select public.member_company_ids()));

drop index public.customers_company_active_created;
create index customers_company_active_created on public.customers (company_id, active, created_at desc nulls last);
