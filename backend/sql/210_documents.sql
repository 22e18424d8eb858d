-- Documents: one row per stored file of a company, the file in the private bucket
-- "quillane-documents" (cloud), behind the relay on the company's server ("hybrid/<id>") or on the
-- company's own server ("local/..."). Members who may view documents read them; members who may
-- store a document of some category write rows and objects; only editors change or remove them.
-- Rows are never deleted by a client: a removed document stays with active false.

create table public.documents (
  id uuid primary key default gen_random_uuid(),
  company_id uuid not null references public.companies (id) on delete cascade,
  -- A document outlives its customer: the customer's removal leaves it archived without a link.
  customer_id uuid references public.customers (id) on delete set null,
  site_id uuid references public.sites (id) on delete set null,
  system_id uuid references public.systems (id) on delete set null,
  intervention_id uuid references public.interventions (id) on delete set null,
  -- Links of records that later areas add; their tables add the foreign keys.
  activity_id uuid,
  work_order_id uuid,
  site_survey_id uuid,
  contract_check_id uuid,
  document_area text not null default 'customer' check (document_area in ('customer', 'manual')),
  title text not null default '' check (char_length(title) <= 500),
  category text not null default 'altro' check (char_length(category) between 1 and 100),
  description text check (char_length(description) <= 20000),
  document_date date,
  expires_at timestamptz,
  file_name text not null check (char_length(file_name) between 1 and 500),
  storage_path text not null check (char_length(storage_path) between 1 and 1024),
  mime_type text not null default 'application/octet-stream' check (char_length(mime_type) <= 255),
  file_size bigint not null default 0 check (file_size >= 0),
  source_type text not null default 'upload'
    check (source_type in ('upload', 'camera', 'scan', 'bulk_upload', 'generated')),
  page_count integer check (page_count >= 0),
  captured_at timestamptz,
  manual_brand text check (char_length(manual_brand) <= 500),
  manual_model text check (char_length(manual_model) <= 500),
  manual_system_type text check (char_length(manual_system_type) <= 500),
  manual_type text check (char_length(manual_type) <= 500),
  manual_language text check (char_length(manual_language) <= 100),
  manual_version text check (char_length(manual_version) <= 100),
  active boolean not null default true,
  created_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);

-- The lists: a company's active rows newest first, then id; one customer's; the summaries' links.
create index documents_company_list on public.documents (company_id, active, created_at desc, id desc);
create index documents_customer on public.documents (customer_id);
create index documents_system on public.documents (system_id);
create index documents_intervention on public.documents (intervention_id);

-- Whether the caller may store a document of this category for the company (null: of some
-- category, as an object written before its row). Every category needs the edit right for now.
create function public.document_write_allowed(p_company_id uuid, p_category text) returns boolean
language sql stable set search_path = public, pg_temp as $$
  select public.member_feature_allowed(p_company_id, 'can_edit_documents')
$$;
revoke all on function public.document_write_allowed(uuid, text) from public, anon;
grant execute on function public.document_write_allowed(uuid, text) to authenticated, service_role;

-- Every link of a written row belongs to the row's company, whatever the caller may read.
create function public.document_references_valid(p_company_id uuid, p_customer_id uuid, p_system_id uuid,
                                                 p_intervention_id uuid, p_site_id uuid) returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select public.is_company_member(p_company_id)
     and (p_customer_id is null or exists (select 1 from public.customers c
                                           where c.id = p_customer_id and c.company_id = p_company_id))
     and (p_system_id is null or exists (select 1 from public.systems s
                                         where s.id = p_system_id and s.company_id = p_company_id))
     and (p_intervention_id is null or exists (select 1 from public.interventions i
                                               where i.id = p_intervention_id and i.company_id = p_company_id))
     and (p_site_id is null or public.site_in_company(p_site_id, p_company_id))
$$;
revoke all on function public.document_references_valid(uuid, uuid, uuid, uuid, uuid) from public, anon;
grant execute on function public.document_references_valid(uuid, uuid, uuid, uuid, uuid) to authenticated, service_role;

alter table public.documents enable row level security;
create policy documents_select on public.documents for select to authenticated
  using (company_id in (select public.member_company_ids_allowing('can_view_documents')));
create policy documents_insert on public.documents for insert to authenticated
  with check (public.document_write_allowed(company_id, category)
              and created_by = auth.uid()
              and public.document_references_valid(company_id, customer_id, system_id, intervention_id, site_id));
create policy documents_update on public.documents for update to authenticated
  using (public.member_feature_allowed(company_id, 'can_edit_documents'))
  with check (public.member_feature_allowed(company_id, 'can_edit_documents')
              and public.document_references_valid(company_id, customer_id, system_id, intervention_id, site_id));
-- No delete policy: a removed document is deactivated.

revoke all on public.documents from public, anon, authenticated;
grant select, insert, update on public.documents to authenticated;
grant all on public.documents to service_role;

-- Owner, author and creation time are the backend's.
create function public.documents_guard() returns trigger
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
revoke all on function public.documents_guard() from public, anon;
create trigger documents_guard before insert or update on public.documents
  for each row execute function public.documents_guard();

-- Where a company keeps its document files: "cloud" (the bucket), "hybrid" (its server behind
-- the relay) or "on_premise". Every company has a row, since an upload without one fails.
-- Written only by the service role.
create table public.company_architecture_entitlements (
  company_id uuid primary key references public.companies (id) on delete cascade,
  active_mode text check (active_mode in ('cloud', 'hybrid', 'on_premise')),
  updated_at timestamptz not null default now()
);
alter table public.company_architecture_entitlements enable row level security;
create policy company_architecture_entitlements_select on public.company_architecture_entitlements
  for select to authenticated using (public.is_company_member(company_id));
revoke all on public.company_architecture_entitlements from public, anon, authenticated;
grant select on public.company_architecture_entitlements to authenticated;
grant all on public.company_architecture_entitlements to service_role;

create function public.company_architecture_default() returns trigger
language plpgsql security definer set search_path = public, pg_temp as $$
begin
  insert into public.company_architecture_entitlements (company_id, active_mode)
  values (new.id, 'cloud') on conflict (company_id) do nothing;
  return new;
end;
$$;
revoke all on function public.company_architecture_default() from public, anon, authenticated;
create trigger companies_architecture_default after insert on public.companies
  for each row execute function public.company_architecture_default();

insert into public.company_architecture_entitlements (company_id, active_mode)
select id, 'cloud' from public.companies on conflict (company_id) do nothing;

-- The document files, 100 MB at most each, as on the company server. Objects live under "<company_id>/..." (cloud uploads) or
-- "local/<company_id>/..." (the company's own server).
insert into storage.buckets (id, name, public, file_size_limit)
values ('quillane-documents', 'quillane-documents', false, 104857600)
on conflict (id) do nothing;

-- The company an object path belongs to, or null for a path of no company.
create function public.document_object_company(p_name text) returns uuid
language sql immutable as $$
  select case
    when (storage.foldername(p_name))[1] ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
      then ((storage.foldername(p_name))[1])::uuid
    when (storage.foldername(p_name))[1] = 'local'
         and (storage.foldername(p_name))[2] ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
      then ((storage.foldername(p_name))[2])::uuid
  end
$$;
revoke all on function public.document_object_company(text) from public, anon;
grant execute on function public.document_object_company(text) to authenticated, service_role;

create policy quillane_documents_select on storage.objects for select to authenticated
  using (bucket_id = 'quillane-documents'
         and public.document_object_company(name) in (select public.member_company_ids_allowing('can_view_documents')));
create policy quillane_documents_insert on storage.objects for insert to authenticated
  with check (bucket_id = 'quillane-documents'
              and public.document_write_allowed(public.document_object_company(name), null));
create policy quillane_documents_update on storage.objects for update to authenticated
  using (bucket_id = 'quillane-documents'
         and public.document_write_allowed(public.document_object_company(name), null))
  with check (bucket_id = 'quillane-documents'
              and public.document_write_allowed(public.document_object_company(name), null));
create policy quillane_documents_delete on storage.objects for delete to authenticated
  using (bucket_id = 'quillane-documents'
         and public.member_feature_allowed(public.document_object_company(name), 'can_edit_documents'));
