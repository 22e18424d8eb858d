-- Work orders ("commesse"): work done for one customer under a free code and a description,
-- with a reference quote and attachments stored among the customer's documents. Members who
-- may see work orders or activities read them (activities show a work order's code and title);
-- members who may edit work orders write and delete them.

create table public.work_orders (
  id uuid primary key default gen_random_uuid(),
  company_id uuid not null references public.companies (id) on delete cascade,
  -- A customer with work orders is not removed with them: its removal is refused.
  customer_id uuid not null references public.customers (id),
  code text check (char_length(code) <= 200),
  title text not null check (char_length(btrim(title)) between 1 and 1000),
  notes text check (char_length(notes) <= 20000),
  created_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now(),
  status text check (char_length(status) <= 100),
  quote_reference text check (char_length(quote_reference) <= 500),
  quote_document_id uuid references public.documents (id) on delete set null,
  updated_at timestamptz not null default now()
);
-- The list: a company's rows newest first, then id, read page by page.
create index work_orders_company_list on public.work_orders (company_id, created_at desc nulls last, id);
create index work_orders_customer on public.work_orders (customer_id);

-- Whether a document may be the work order's quote: a document of the same company already
-- linked to the work order. Security definer: the caller may store documents it cannot list.
create function public.work_order_quote_valid(p_work_order_id uuid, p_company_id uuid, p_document_id uuid)
returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select public.is_company_member(p_company_id)
     and (p_document_id is null
          or exists (select 1 from public.documents d
                     where d.id = p_document_id and d.company_id = p_company_id
                       and d.work_order_id = p_work_order_id))
$$;
revoke all on function public.work_order_quote_valid(uuid, uuid, uuid) from public, anon;
grant execute on function public.work_order_quote_valid(uuid, uuid, uuid) to authenticated, service_role;

alter table public.work_orders enable row level security;
create policy work_orders_select on public.work_orders for select to authenticated
  using (company_id in (select public.member_company_ids_allowing('can_view_work_orders'))
         or company_id in (select public.member_company_ids_allowing('can_view_activities')));
create policy work_orders_insert on public.work_orders for insert to authenticated
  with check (public.member_feature_allowed(company_id, 'can_edit_work_orders')
              and created_by = auth.uid()
              and public.customer_in_company(customer_id, company_id)
              and quote_document_id is null);
create policy work_orders_update on public.work_orders for update to authenticated
  using (public.member_feature_allowed(company_id, 'can_edit_work_orders'))
  with check (public.member_feature_allowed(company_id, 'can_edit_work_orders')
              and public.customer_in_company(customer_id, company_id)
              and public.work_order_quote_valid(id, company_id, quote_document_id));
create policy work_orders_delete on public.work_orders for delete to authenticated
  using (public.member_feature_allowed(company_id, 'can_edit_work_orders'));

revoke all on public.work_orders from public, anon, authenticated;
grant select, insert, update, delete on public.work_orders to authenticated;
grant all on public.work_orders to service_role;

-- Owner, author and creation time are the backend's.
create function public.work_orders_guard() returns trigger
language plpgsql set search_path = public, pg_temp as $$
begin
  if current_user <> 'authenticated' or auth.uid() is null then
    return new;
  end if;
  if tg_op = 'INSERT' then
    new.created_at := now();
    new.updated_at := now();
  else
    new.id := old.id;
    new.company_id := old.company_id;
    new.created_by := old.created_by;
    new.created_at := old.created_at;
  end if;
  return new;
end;
$$;
revoke all on function public.work_orders_guard() from public, anon;
create trigger work_orders_guard before insert or update on public.work_orders
  for each row execute function public.work_orders_guard();

-- A deleted work order leaves its documents, unlinked.
alter table public.documents
  add constraint documents_work_order_id_fkey foreign key (work_order_id)
  references public.work_orders (id) on delete set null;
create index documents_work_order on public.documents (work_order_id);

-- Work order quotes and attachments are stored by members who edit work orders too, rows and
-- bucket objects alike (an object is written before its row, so without a category).
create or replace function public.document_write_allowed(p_company_id uuid, p_category text) returns boolean
language sql stable set search_path = public, pg_temp as $$
  select public.member_feature_allowed(p_company_id, 'can_edit_documents')
      or ((p_category is null or p_category in ('commessa', 'preventivo'))
          and public.member_feature_allowed(p_company_id, 'can_edit_work_orders'))
$$;

-- Whether a document of this company and customer may point at the work order: one of the
-- same company and customer. Security definer: an activity-only reader may not list it.
create function public.work_order_link_valid(p_work_order_id uuid, p_company_id uuid, p_customer_id uuid)
returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select public.is_company_member(p_company_id)
     and (p_work_order_id is null
          or exists (select 1 from public.work_orders w
                     where w.id = p_work_order_id and w.company_id = p_company_id
                       and w.customer_id is not distinct from p_customer_id))
$$;
revoke all on function public.work_order_link_valid(uuid, uuid, uuid) from public, anon;
grant execute on function public.work_order_link_valid(uuid, uuid, uuid) to authenticated, service_role;

-- The author of a work order quote or attachment links it to its work order without the
-- documents edit right; the trigger below keeps every other column of such a row.
create policy documents_update_work_order_link on public.documents for update to authenticated
  using (created_by = auth.uid()
         and category in ('commessa', 'preventivo')
         and public.member_feature_allowed(company_id, 'can_edit_work_orders'))
  with check (created_by = auth.uid()
              and category in ('commessa', 'preventivo')
              and public.member_feature_allowed(company_id, 'can_edit_work_orders')
              and public.work_order_link_valid(work_order_id, company_id, customer_id));

-- A document points only at a work order of its own company and customer, and only its author
-- sets or changes that link; a member without the documents edit right changes nothing else.
create function public.documents_work_order_link() returns trigger
language plpgsql set search_path = public, pg_temp as $$
declare
  kept public.documents;
begin
  if current_user <> 'authenticated' or auth.uid() is null then
    return new;
  end if;
  if tg_op = 'UPDATE' then
    if new.work_order_id is distinct from old.work_order_id and old.created_by is distinct from auth.uid() then
      raise exception 'Solo chi ha archiviato il documento può collegarlo a una commessa.' using errcode = '42501';
    end if;
    if not public.member_feature_allowed(old.company_id, 'can_edit_documents') then
      kept := old;
      kept.work_order_id := new.work_order_id;
      kept.updated_at := new.updated_at;
      new := kept;
    end if;
    if new.work_order_id is not distinct from old.work_order_id
       and new.customer_id is not distinct from old.customer_id then
      return new;
    end if;
  end if;
  if new.work_order_id is not null
     and not public.work_order_link_valid(new.work_order_id, new.company_id, new.customer_id) then
    raise exception 'Commessa non valida per questo documento.' using errcode = '42501';
  end if;
  return new;
end;
$$;
revoke all on function public.documents_work_order_link() from public, anon;
create trigger documents_work_order_link before insert or update on public.documents
  for each row execute function public.documents_work_order_link();
