-- Activities ("attività"): a technician's time entries, the work done for a customer between a
-- start and an end, optionally under one of that customer's work orders. Members who may see
-- activities read every entry of the company (the worklog totals everyone's hours); members who
-- may record activities insert their own. No client changes or removes an entry.

create table public.activities (
  id uuid primary key default gen_random_uuid(),
  company_id uuid not null references public.companies (id) on delete cascade,
  -- A customer with activities is not removed with them: its removal is refused.
  customer_id uuid not null references public.customers (id),
  work_order_id uuid references public.work_orders (id) on delete set null,
  technician_user_id uuid references auth.users (id) on delete set null,
  -- Nullable: entries written by other means may lack a time; the lists and totals cope.
  started_at timestamptz,
  ended_at timestamptz,
  work_description text not null check (char_length(btrim(work_description)) between 1 and 20000),
  extra_materials text check (char_length(extra_materials) <= 20000),
  notes text check (char_length(notes) <= 20000),
  created_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now(),
  billing_status text check (char_length(billing_status) <= 100)
);
-- The lists: a company's entries by start, newest first, then id, read page by page.
create index activities_company_list on public.activities (company_id, started_at desc nulls last, id);
create index activities_customer on public.activities (customer_id);
create index activities_work_order on public.activities (work_order_id);

alter table public.activities enable row level security;
create policy activities_select on public.activities for select to authenticated
  using (company_id in (select public.member_company_ids_allowing('can_view_activities')));
-- An entry is the caller's own, for a customer of the company and, when given, a work order of
-- that same customer; its end follows its start.
create policy activities_insert on public.activities for insert to authenticated
  with check (public.member_feature_allowed(company_id, 'can_edit_activities')
              and technician_user_id = auth.uid()
              and created_by = auth.uid()
              and public.customer_in_company(customer_id, company_id)
              and public.work_order_link_valid(work_order_id, company_id, customer_id)
              and started_at is not null and ended_at > started_at);
-- No update or delete policy: entries are neither changed nor removed by a client.

revoke all on public.activities from public, anon, authenticated;
grant select, insert on public.activities to authenticated;
grant all on public.activities to service_role;

-- Creation time is the backend's.
create function public.activities_guard() returns trigger
language plpgsql set search_path = public, pg_temp as $$
begin
  if current_user <> 'authenticated' or auth.uid() is null then
    return new;
  end if;
  new.created_at := now();
  return new;
end;
$$;
revoke all on function public.activities_guard() from public, anon;
create trigger activities_guard before insert on public.activities
  for each row execute function public.activities_guard();

-- Documents stored with an activity keep it; an activity is never deleted by a client, but a
-- company's removal takes both.
alter table public.documents
  add constraint documents_activity_id_fkey foreign key (activity_id)
  references public.activities (id) on delete set null;
create index documents_activity on public.documents (activity_id);

-- Activity photos and files are stored by members who record activities too, rows and bucket
-- objects alike (an object is written before its row, so without a category).
create or replace function public.document_write_allowed(p_company_id uuid, p_category text) returns boolean
language sql stable set search_path = public, pg_temp as $$
  select public.member_feature_allowed(p_company_id, 'can_edit_documents')
      or ((p_category is null or p_category in ('commessa', 'preventivo'))
          and public.member_feature_allowed(p_company_id, 'can_edit_work_orders'))
      or ((p_category is null or p_category = 'attivita')
          and public.member_feature_allowed(p_company_id, 'can_edit_activities'))
$$;

-- Whether a document of this company and customer may point at the activity: the caller's own
-- activity of the same company and customer. Security definer: it reads the activity whatever
-- the caller's view rights.
create function public.activity_link_valid(p_activity_id uuid, p_company_id uuid, p_customer_id uuid)
returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select public.is_company_member(p_company_id)
     and (p_activity_id is null
          or exists (select 1 from public.activities a
                     where a.id = p_activity_id and a.company_id = p_company_id
                       and a.customer_id is not distinct from p_customer_id
                       and a.created_by = auth.uid()))
$$;
revoke all on function public.activity_link_valid(uuid, uuid, uuid) from public, anon;
grant execute on function public.activity_link_valid(uuid, uuid, uuid) to authenticated, service_role;

-- The author of an activity photo or file links it to the activity without the documents edit
-- right; the triggers keep every other column of such a row.
create policy documents_update_activity_link on public.documents for update to authenticated
  using (created_by = auth.uid()
         and category = 'attivita'
         and public.member_feature_allowed(company_id, 'can_edit_activities'))
  with check (created_by = auth.uid()
              and category = 'attivita'
              and public.member_feature_allowed(company_id, 'can_edit_activities')
              and public.activity_link_valid(activity_id, company_id, customer_id));

-- A document points only at its author's own activity of the same company and customer, and only
-- its author sets or changes that link, whatever the caller's other rights. A member without the
-- documents edit right changes nothing but the links.
create function public.documents_activity_link() returns trigger
language plpgsql set search_path = public, pg_temp as $$
declare
  kept public.documents;
begin
  if current_user <> 'authenticated' or auth.uid() is null then
    return new;
  end if;
  if tg_op = 'UPDATE' then
    if new.activity_id is distinct from old.activity_id and old.created_by is distinct from auth.uid() then
      raise exception 'Solo chi ha archiviato il documento può collegarlo a un''attività.' using errcode = '42501';
    end if;
    if not public.member_feature_allowed(old.company_id, 'can_edit_documents') then
      kept := old;
      kept.activity_id := new.activity_id;
      kept.work_order_id := new.work_order_id;
      kept.updated_at := new.updated_at;
      new := kept;
    end if;
    if new.activity_id is not distinct from old.activity_id
       and new.customer_id is not distinct from old.customer_id then
      return new;
    end if;
  end if;
  if new.activity_id is not null
     and not public.activity_link_valid(new.activity_id, new.company_id, new.customer_id) then
    raise exception 'Attività non valida per questo documento.' using errcode = '42501';
  end if;
  return new;
end;
$$;
revoke all on function public.documents_activity_link() from public, anon;
create trigger documents_activity_link before insert or update on public.documents
  for each row execute function public.documents_activity_link();

-- The work order link's trigger keeps the activity link a non-editor sets in the same change.
create or replace function public.documents_work_order_link() returns trigger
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
      kept.activity_id := new.activity_id;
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
