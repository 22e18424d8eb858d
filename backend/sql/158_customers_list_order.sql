-- The customers list pages by creation time and then id (rows created in one instant keep one
-- order across pages): the index serves that whole order.
drop index if exists public.customers_company_active_created;
create index customers_company_active_created_id
  on public.customers (company_id, active, created_at desc nulls last, id);
