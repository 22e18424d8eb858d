-- Contract checks: the periodic technical checks of a customer under an assistance contract,
-- each with its verifications, findings and the customer's signature, and a signed PDF report
-- archived among the customer's documents ("controllo_tecnico", linked by contract_check_id).
-- Members who may see contracts read them; members who may edit interventions write them.
-- Only the backend marks a check "sent" and stamps the two e-mail times.

create table public.contract_checks (
  id uuid primary key default gen_random_uuid(),
  company_id uuid not null references public.companies (id) on delete cascade,
  -- No cascade: the permanent deletion of a customer with checks deactivates it instead.
  customer_id uuid not null references public.customers (id),
  system_id uuid references public.systems (id) on delete set null,
  technician_user_id uuid references auth.users (id) on delete set null,
  status text not null default 'draft' check (status in ('draft', 'completed', 'sent')),
  performed_at timestamptz not null default now(),
  contract_type_snapshot text check (char_length(contract_type_snapshot) <= 500),
  check_items jsonb not null default '[]'::jsonb
    check (jsonb_typeof(check_items) = 'array' and octet_length(check_items::text) <= 65536),
  work_performed text check (char_length(work_performed) <= 20000),
  anomalies text check (char_length(anomalies) <= 20000),
  recommendations text check (char_length(recommendations) <= 20000),
  notes text check (char_length(notes) <= 20000),
  next_check_due date,
  customer_name_snapshot text check (char_length(customer_name_snapshot) <= 500),
  technician_name_snapshot text check (char_length(technician_name_snapshot) <= 500),
  signed_by_name text check (char_length(signed_by_name) <= 500),
  -- A PNG of a signature pad, in Base64: a few tens of kilobytes; 2 MB is generous.
  signature_base64 text check (octet_length(signature_base64) <= 2097152),
  completed_at timestamptz,
  report_file_name text check (char_length(report_file_name) <= 500),
  report_storage_path text check (char_length(report_storage_path) <= 1024),
  customer_email_sent_at timestamptz,
  internal_email_sent_at timestamptz,
  created_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
-- A customer's checks newest first, then id.
create index contract_checks_customer_list on public.contract_checks (company_id, customer_id, performed_at desc, id);
create index contract_checks_customer on public.contract_checks (customer_id);
create index contract_checks_system on public.contract_checks (system_id);

alter table public.contract_checks enable row level security;
create policy contract_checks_select on public.contract_checks for select to authenticated
  using (company_id in (select public.member_company_ids_allowing('contracts.view')));
create policy contract_checks_insert on public.contract_checks for insert to authenticated
  with check (public.member_feature_allowed(company_id, 'can_edit_interventions')
              and public.customer_in_company(customer_id, company_id)
              and (system_id is null or public.system_in_company(system_id, customer_id, company_id)));
create policy contract_checks_update on public.contract_checks for update to authenticated
  using (public.member_feature_allowed(company_id, 'can_edit_interventions'))
  with check (public.member_feature_allowed(company_id, 'can_edit_interventions')
              and public.customer_in_company(customer_id, company_id)
              and (system_id is null or public.system_in_company(system_id, customer_id, company_id)));
create policy contract_checks_delete on public.contract_checks for delete to authenticated
  using (public.member_feature_allowed(company_id, 'can_edit_interventions'));

revoke all on public.contract_checks from public, anon, authenticated;
grant select, insert, update, delete on public.contract_checks to authenticated;
grant all on public.contract_checks to service_role;

-- Author, technician, creation time, company, customer and the snapshots taken at creation are
-- the backend's; the move into "sent" and the e-mail times belong to the report's mailing.
create function public.contract_checks_guard() returns trigger
language plpgsql set search_path = public, pg_temp as $$
begin
  if current_user <> 'authenticated' or auth.uid() is null then
    return new;
  end if;
  if tg_op = 'INSERT' then
    if new.status = 'sent' or new.customer_email_sent_at is not null or new.internal_email_sent_at is not null then
      raise exception 'Lo stato di invio di un controllo è registrato solo dall''invio del rapporto.'
        using errcode = '42501';
    end if;
    new.created_by := auth.uid();
    new.technician_user_id := auth.uid();
    new.created_at := now();
  else
    if (new.status = 'sent' and old.status is distinct from 'sent')
       or new.customer_email_sent_at is distinct from old.customer_email_sent_at
       or new.internal_email_sent_at is distinct from old.internal_email_sent_at then
      raise exception 'Lo stato di invio di un controllo è registrato solo dall''invio del rapporto.'
        using errcode = '42501';
    end if;
    new.id := old.id;
    new.company_id := old.company_id;
    new.customer_id := old.customer_id;
    new.created_by := old.created_by;
    new.created_at := old.created_at;
    new.technician_user_id := old.technician_user_id;
    new.customer_name_snapshot := old.customer_name_snapshot;
    new.contract_type_snapshot := old.contract_type_snapshot;
  end if;
  return new;
end;
$$;
revoke all on function public.contract_checks_guard() from public, anon, authenticated;
create trigger contract_checks_guard before insert or update on public.contract_checks
  for each row execute function public.contract_checks_guard();

-- A deleted check leaves its documents, unlinked.
alter table public.documents
  add constraint documents_contract_check_id_fkey foreign key (contract_check_id)
  references public.contract_checks (id) on delete set null;
create index documents_contract_check on public.documents (contract_check_id);

-- Whether a document of this company and customer may point at the check: a check of the same
-- company and customer. Security definer: whatever the caller may read.
create function public.contract_check_link_valid(p_check_id uuid, p_company_id uuid, p_customer_id uuid)
returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select public.is_company_member(p_company_id)
     and (p_check_id is null
          or exists (select 1 from public.contract_checks c
                     where c.id = p_check_id and c.company_id = p_company_id
                       and c.customer_id is not distinct from p_customer_id))
$$;
revoke all on function public.contract_check_link_valid(uuid, uuid, uuid) from public, anon;
grant execute on function public.contract_check_link_valid(uuid, uuid, uuid) to authenticated, service_role;

-- Whether the caller may edit the check, so replace its report under its folder.
create function public.contract_check_editable(p_check_id uuid, p_company_id uuid) returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select public.member_feature_allowed(p_company_id, 'can_edit_interventions')
     and exists (select 1 from public.contract_checks c where c.id = p_check_id and c.company_id = p_company_id)
$$;
revoke all on function public.contract_check_editable(uuid, uuid) from public, anon;
grant execute on function public.contract_check_editable(uuid, uuid) to authenticated, service_role;

-- Reports are stored, and linked, by members who edit interventions; a report lies under its
-- check's folder and is replaced there when the check is archived again.
insert into public.document_write_rules (category, edit_right) values ('controllo_tecnico', 'can_edit_interventions');
insert into public.document_link_rules (link_column, check_function, author_only, author_message, invalid_message,
                                        record_path, edit_function) values
  ('contract_check_id', 'public.contract_check_link_valid', false,
   'Solo chi ha archiviato il documento può collegarlo a un controllo tecnico.',
   'Controllo tecnico non valido per questo documento.',
   '^customers/[0-9a-fA-F-]{36}/contract_checks/([0-9a-fA-F-]{36})/', 'public.contract_check_editable');

-- Technicians hold no documents rights, yet keep the check reports: whoever edits interventions
-- reads, updates and deactivates the "controllo_tecnico" rows of its company.
create function public.document_row_editable(p_company_id uuid, p_category text) returns boolean
language sql stable set search_path = public, pg_temp as $$
  select public.member_feature_allowed(p_company_id, 'can_edit_documents')
      or (p_category = 'controllo_tecnico' and public.member_feature_allowed(p_company_id, 'can_edit_interventions'))
$$;
revoke all on function public.document_row_editable(uuid, text) from public, anon;
grant execute on function public.document_row_editable(uuid, text) to authenticated, service_role;

create policy documents_select_check_reports on public.documents for select to authenticated
  using (category = 'controllo_tecnico' and public.member_feature_allowed(company_id, 'can_edit_interventions'));
create policy documents_update_check_reports on public.documents for update to authenticated
  using (category = 'controllo_tecnico' and public.member_feature_allowed(company_id, 'can_edit_interventions'))
  with check (category = 'controllo_tecnico' and public.member_feature_allowed(company_id, 'can_edit_interventions')
              and public.document_references_valid(company_id, customer_id, system_id, intervention_id, site_id));

-- The link trigger keeps every column but the links of a row changed without the documents edit
-- right. For a report row changed by whoever edits interventions, the columns a re-archiving or
-- a deactivation writes are taken back from the row as the caller sent it: a first trigger
-- (before the link trigger, by name) notes it, a second (after it, before the path check) puts
-- those columns back.
create function public.documents_check_report_note() returns trigger
language plpgsql set search_path = public, pg_temp as $$
begin
  if current_user = 'authenticated' and auth.uid() is not null and old.category = 'controllo_tecnico' then
    perform set_config('morvane.check_report_row', jsonb_build_object('id', old.id, 'row', to_jsonb(new))::text, true);
  end if;
  return new;
end;
$$;
revoke all on function public.documents_check_report_note() from public, anon;
create trigger documents_check_report_note before update on public.documents
  for each row execute function public.documents_check_report_note();

create function public.documents_record_report_columns() returns trigger
language plpgsql set search_path = public, pg_temp as $$
declare
  v_note jsonb;
  v_sent jsonb;
begin
  if current_user <> 'authenticated' or auth.uid() is null or old.category <> 'controllo_tecnico'
     or public.member_feature_allowed(old.company_id, 'can_edit_documents')
     or not public.member_feature_allowed(old.company_id, 'can_edit_interventions') then
    return new;
  end if;
  v_note := nullif(current_setting('morvane.check_report_row', true), '')::jsonb;
  perform set_config('morvane.check_report_row', '', true);
  if v_note is null or (v_note ->> 'id') is distinct from old.id::text then
    return new;
  end if;
  v_sent := v_note -> 'row';
  if (v_sent ->> 'category') is distinct from 'controllo_tecnico' then
    return new;
  end if;
  new := jsonb_populate_record(new, jsonb_build_object(
    'title', v_sent -> 'title', 'description', v_sent -> 'description', 'document_date', v_sent -> 'document_date',
    'file_name', v_sent -> 'file_name', 'storage_path', v_sent -> 'storage_path', 'mime_type', v_sent -> 'mime_type',
    'file_size', v_sent -> 'file_size', 'source_type', v_sent -> 'source_type',
    'document_area', v_sent -> 'document_area', 'active', v_sent -> 'active', 'updated_at', v_sent -> 'updated_at'));
  return new;
end;
$$;
revoke all on function public.documents_record_report_columns() from public, anon;
create trigger documents_record_report_columns before update on public.documents
  for each row execute function public.documents_record_report_columns();

-- Such a member also removes the report files those rows name (the cloud bucket's and the
-- company server's).
create function public.document_object_row_editable(p_path text) returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select exists (select 1 from public.documents d
                 where d.storage_path = p_path
                   and d.company_id = public.document_object_company(p_path)
                   and d.category = 'controllo_tecnico'
                   and public.member_feature_allowed(d.company_id, 'can_edit_interventions'))
$$;
revoke all on function public.document_object_row_editable(text) from public, anon;
grant execute on function public.document_object_row_editable(text) to authenticated, service_role;

create policy quillane_documents_delete_check_reports on storage.objects for delete to authenticated
  using (bucket_id = 'quillane-documents' and public.document_object_row_editable(name));
-- Storing, replacing or removing an object also reads it: the same members see the report files
-- of the checks they edit, and the object they have just stored.
create policy quillane_documents_select_check_reports on storage.objects for select to authenticated
  using (bucket_id = 'quillane-documents'
         and (public.document_record_path_editable(public.document_object_company(name), name)
              or public.document_object_row_editable(name)
              or (owner = auth.uid() and public.is_company_member(public.document_object_company(name)))));

-- Archiving with a company server: the server stored the report and wrote its row; this links
-- it to the check, deactivates the report the check held before and records the completion as
-- the cloud route does. The company is the check's.
create function public.native_contract_check_archive(p_check_id uuid, p_document_id uuid, p_signed_by text,
                                                     p_signature text) returns void
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  v_check public.contract_checks;
  v_document public.documents;
begin
  select * into v_check from public.contract_checks where id = p_check_id;
  if not found or not public.member_feature_allowed(v_check.company_id, 'can_edit_interventions') then
    raise exception 'Controllo tecnico non trovato.' using errcode = '42501';
  end if;
  select * into v_document from public.documents
  where id = p_document_id and company_id = v_check.company_id and customer_id = v_check.customer_id and active;
  if not found then
    raise exception 'Documento non valido per questo controllo.' using errcode = '42501';
  end if;
  update public.documents set active = false, updated_at = now()
  where contract_check_id = v_check.id and company_id = v_check.company_id and id <> v_document.id and active;
  update public.documents set contract_check_id = v_check.id, category = 'controllo_tecnico', updated_at = now()
  where id = v_document.id;
  update public.contract_checks
  set status = case when status = 'sent' then 'sent' else 'completed' end,
      signed_by_name = nullif(btrim(coalesce(p_signed_by, '')), ''),
      signature_base64 = coalesce(nullif(p_signature, ''), signature_base64),
      completed_at = now(), updated_at = now(),
      report_file_name = v_document.file_name, report_storage_path = v_document.storage_path
  where id = v_check.id;
end;
$$;
revoke all on function public.native_contract_check_archive(uuid, uuid, text, text) from public, anon;
grant execute on function public.native_contract_check_archive(uuid, uuid, text, text) to authenticated;

-- Deleting with a company server: answers the ids of the check's active documents, whose files
-- the server still holds and the application removes next, then deletes the check.
create function public.native_contract_check_delete(p_check_id uuid, p_company_id uuid, p_customer_id uuid)
returns jsonb
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  v_ids jsonb;
begin
  if not public.member_feature_allowed(p_company_id, 'can_edit_interventions') then
    raise exception 'Non hai i permessi per eliminare controlli tecnici.' using errcode = '42501';
  end if;
  if not exists (select 1 from public.contract_checks
                 where id = p_check_id and company_id = p_company_id and customer_id = p_customer_id) then
    raise exception 'Controllo tecnico non trovato.' using errcode = '42501';
  end if;
  select coalesce(jsonb_agg(d.id::text order by d.created_at, d.id), '[]'::jsonb) into v_ids
  from public.documents d
  where d.contract_check_id = p_check_id and d.company_id = p_company_id and d.active;
  delete from public.contract_checks where id = p_check_id;
  return v_ids;
end;
$$;
revoke all on function public.native_contract_check_delete(uuid, uuid, uuid) from public, anon;
grant execute on function public.native_contract_check_delete(uuid, uuid, uuid) to authenticated;

-- The audit entries of the checks: by whoever edits interventions, labelled by nothing.
insert into public.audit_event_rules (event_type, entity_type, required_right, label_source) values
  ('contract_check.create', 'contract_check', 'can_edit_interventions', null),
  ('contract_check.update', 'contract_check', 'can_edit_interventions', null),
  ('contract_check.complete', 'contract_check', 'can_edit_interventions', null),
  ('contract_check.delete', 'contract_check', 'can_edit_interventions', null);
