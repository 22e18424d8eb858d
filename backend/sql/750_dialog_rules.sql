-- What the intervention, site survey, contract check, rental contract and appointment dialogs
-- refuse is refused here too, with the text the dialog shows, so a second client is held to it.
-- As with the completion rules, a rule is checked when a member's change touches what it is
-- about: a row stored before it stays writable for everything else.

-- Whether a text shows nothing: empty, or only the characters the application counts as blank
-- (what Qt's trimming drops, and control and format characters such as U+200B), as listed by
-- the application's own Unicode tables (Qt 6.4, Unicode 14).
create function public.text_is_blank(p_text text) returns boolean
language sql immutable parallel safe set search_path = pg_catalog, pg_temp as $$
  select p_text is null
      or p_text ~ ('^[\u0001-\u0020\u007f-\u00a0\u00ad\u0600-\u0605\u061c\u06dd\u070f\u0890\u0891\u08e2'
                   '\u1680\u180e\u2000-\u200f\u2028-\u202f\u205f-\u2064\u2066-\u206f\u3000\ufeff\ufff9-\ufffb'
                   '\U000110bd\U000110cd\U00013430-\U00013438\U0001bca0-\U0001bca3\U0001d173-\U0001d17a'
                   '\U000e0001\U000e0020-\U000e007f]*$')
$$;
revoke all on function public.text_is_blank(text) from public, anon;
-- Reveals nothing: the row triggers call it as the member who writes.
grant execute on function public.text_is_blank(text) to authenticated, service_role;

-- Interventions: a customer and a description; a start needs a plan, and a plan removed leaves the intervention
-- waiting for one (as the application saves it: no text of its own to refuse with); an
-- intervention handed in or closed has its start, an end after it, the work performed, the
-- signer and the customer's signature.
create or replace function public.interventions_completion_rules() returns trigger
language plpgsql set search_path = public, pg_temp as $$
begin
  if current_user <> 'authenticated' or auth.uid() is null then
    return new;
  end if;
  if new.status = 'scheduled' and new.scheduled_at is null then
    new.status := 'awaiting_schedule';
  end if;
  if (tg_op = 'INSERT' or new.customer_id is distinct from old.customer_id) and new.customer_id is null then
    raise exception 'Seleziona un cliente.' using errcode = '23514';
  end if;
  if (tg_op = 'INSERT' or new.description is distinct from old.description)
     and public.text_is_blank(new.description) then
    raise exception 'Inserisci la richiesta / descrizione.' using errcode = '23514';
  end if;
  if new.status = 'in_progress' and new.scheduled_at is null
     and (tg_op = 'INSERT' or new.status is distinct from old.status
          or new.scheduled_at is distinct from old.scheduled_at) then
    raise exception 'Per avviare l’intervento inserisci prima data e ora di programmazione.' using errcode = '23514';
  end if;
  if new.status is null or new.status not in ('awaiting_validation', 'closed') then
    return new;
  end if;
  if tg_op = 'UPDATE' and new.status is not distinct from old.status
     and new.started_at is not distinct from old.started_at
     and new.completed_at is not distinct from old.completed_at
     and new.work_performed is not distinct from old.work_performed
     and new.signed_by_name is not distinct from old.signed_by_name
     and new.signature_base64 is not distinct from old.signature_base64 then
    return new;
  end if;
  if new.started_at is null or new.completed_at is null then
    raise exception 'Per completare l’intervento inserisci data e ora di inizio e fine.' using errcode = '23514';
  end if;
  if new.completed_at <= new.started_at then
    raise exception 'L’ora di fine deve essere successiva all’ora di inizio.' using errcode = '23514';
  end if;
  if public.text_is_blank(new.work_performed) then
    raise exception 'Inserisci il lavoro svolto prima di completare.' using errcode = '23514';
  end if;
  if public.text_is_blank(new.signed_by_name) then
    raise exception 'Inserisci nome e cognome del firmatario.' using errcode = '23514';
  end if;
  if public.text_is_blank(new.signature_base64) then
    raise exception 'Acquisisci la firma del cliente.' using errcode = '23514';
  end if;
  return new;
end
$$;
revoke all on function public.interventions_completion_rules() from public, anon;

-- Site surveys: a customer, or a person's or a company's name to visit; "scheduled" without a
-- date is saved "open", as the dialog saves it.
create function public.site_surveys_rules() returns trigger
language plpgsql set search_path = public, pg_temp as $$
begin
  if current_user <> 'authenticated' or auth.uid() is null then
    return new;
  end if;
  if new.status = 'scheduled' and new.scheduled_at is null then
    new.status := 'open';
  end if;
  if (tg_op = 'INSERT' or new.customer_id is distinct from old.customer_id
      or new.first_name is distinct from old.first_name or new.last_name is distinct from old.last_name
      or new.company_name is distinct from old.company_name)
     and new.customer_id is null and public.text_is_blank(new.first_name) and public.text_is_blank(new.last_name)
     and public.text_is_blank(new.company_name) then
    raise exception 'Seleziona un cliente oppure inserisci nome/cognome o ragione sociale.' using errcode = '23514';
  end if;
  return new;
end
$$;
revoke all on function public.site_surveys_rules() from public, anon;
create trigger site_surveys_rules before insert or update on public.site_surveys
  for each row execute function public.site_surveys_rules();

-- Contract checks: at least one verification with a name; a completed or sent check has its
-- signer and the customer's signature.
create function public.contract_checks_rules() returns trigger
language plpgsql set search_path = public, pg_temp as $$
begin
  if current_user <> 'authenticated' or auth.uid() is null then
    return new;
  end if;
  -- Anything but an array is the column's own check's to refuse.
  if (tg_op = 'INSERT' or new.check_items is distinct from old.check_items)
     and jsonb_typeof(new.check_items) = 'array'
     and not exists (select 1 from jsonb_array_elements(new.check_items) i
                     where jsonb_typeof(i -> 'label') = 'string' and not public.text_is_blank(i ->> 'label')) then
    raise exception 'Inserisci almeno una verifica.' using errcode = '23514';
  end if;
  if new.status in ('completed', 'sent')
     and (tg_op = 'INSERT' or new.status is distinct from old.status
          or new.signed_by_name is distinct from old.signed_by_name
          or new.signature_base64 is distinct from old.signature_base64) then
    if public.text_is_blank(new.signed_by_name) then
      raise exception 'Inserisci il firmatario' using errcode = '23514';
    end if;
    if public.text_is_blank(new.signature_base64) then
      raise exception 'Acquisisci la firma del cliente.' using errcode = '23514';
    end if;
  end if;
  return new;
end
$$;
revoke all on function public.contract_checks_rules() from public, anon;
create trigger contract_checks_rules before insert or update on public.contract_checks
  for each row execute function public.contract_checks_rules();

-- Archiving with a company server completes the check as its owner, past the row's trigger: the
-- same signer and signature are asked for here.
create or replace function public.native_contract_check_archive(p_check_id uuid, p_document_id uuid, p_signed_by text,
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
  if public.text_is_blank(p_signed_by) then
    raise exception 'Inserisci il firmatario' using errcode = '23514';
  end if;
  if public.text_is_blank(p_signature) and public.text_is_blank(v_check.signature_base64) then
    raise exception 'Acquisisci la firma del cliente.' using errcode = '23514';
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
      signature_base64 = case when public.text_is_blank(p_signature) then signature_base64 else p_signature end,
      completed_at = now(), updated_at = now(),
      report_file_name = v_document.file_name, report_storage_path = v_document.storage_path
  where id = v_check.id;
end;
$$;
revoke all on function public.native_contract_check_archive(uuid, uuid, text, text) from public, anon;
grant execute on function public.native_contract_check_archive(uuid, uuid, text, text) to authenticated;

-- Rental contracts: a customer and a description, a year between 1900 and 2100, a fee not below
-- zero (the column keeps two decimals).
create function public.rental_contracts_rules() returns trigger
language plpgsql set search_path = public, pg_temp as $$
begin
  if current_user <> 'authenticated' or auth.uid() is null then
    return new;
  end if;
  if (tg_op = 'INSERT' or new.customer_id is distinct from old.customer_id or new.title is distinct from old.title)
     and (new.customer_id is null or public.text_is_blank(new.title)) then
    raise exception 'Seleziona il cliente e inserisci la descrizione.' using errcode = '23514';
  end if;
  if (tg_op = 'INSERT' or new.contract_year is distinct from old.contract_year)
     and (new.contract_year is null or new.contract_year not between 1900 and 2100) then
    raise exception 'Inserisci un anno contratto valido.' using errcode = '23514';
  end if;
  if (tg_op = 'INSERT' or new.fee is distinct from old.fee) and new.fee < 0 then
    raise exception 'Il canone deve essere positivo o zero, con massimo due decimali.' using errcode = '23514';
  end if;
  return new;
end
$$;
revoke all on function public.rental_contracts_rules() from public, anon;
create trigger rental_contracts_rules before insert or update on public.rental_contracts
  for each row execute function public.rental_contracts_rules();

-- Appointments: the dialog's one text for a blank title and an end not after the start.
create or replace function public.calendar_event_checked(p_event jsonb) returns jsonb
language plpgsql stable set search_path = public, pg_temp as $$
declare
  v_title text;
  v_all_day boolean;
  v_form text;
  v_start text;
  v_end text;
  v_later boolean;
begin
  if jsonb_typeof(p_event) is distinct from 'object'
     or not p_event ?& array['title', 'description', 'location', 'start', 'end', 'allDay', 'deleted']
     or (select count(*) from jsonb_object_keys(p_event)) <> 7 then
    raise exception 'Appuntamento non valido.' using errcode = '22023';
  end if;
  if jsonb_typeof(p_event -> 'title') <> 'string' or jsonb_typeof(p_event -> 'description') <> 'string'
     or jsonb_typeof(p_event -> 'location') <> 'string' or jsonb_typeof(p_event -> 'start') <> 'string'
     or jsonb_typeof(p_event -> 'end') <> 'string' or jsonb_typeof(p_event -> 'allDay') <> 'boolean'
     or jsonb_typeof(p_event -> 'deleted') <> 'boolean' then
    raise exception 'Appuntamento non valido.' using errcode = '22023';
  end if;
  if public.text_is_blank(p_event ->> 'title') then
    raise exception 'Inserisci il titolo e una fine successiva all’inizio.' using errcode = '22023';
  end if;
  v_title := regexp_replace(p_event ->> 'title', '^\s+|\s+$', '', 'g');
  if char_length(v_title) not between 1 and 300 or char_length(p_event ->> 'description') > 10000
     or char_length(p_event ->> 'location') > 1000 then
    raise exception 'Titolo, descrizione o luogo non validi.' using errcode = '22023';
  end if;
  v_all_day := (p_event -> 'allDay')::boolean;
  v_form := case when v_all_day then '^\d{4}-\d{2}-\d{2}$'
                 else '^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}(\d{3})?Z$' end;
  v_start := p_event ->> 'start';
  v_end := p_event ->> 'end';
  if v_start !~ v_form or v_end !~ v_form then
    raise exception 'Inizio e fine non validi.' using errcode = '22023';
  end if;
  begin
    v_later := case when v_all_day then v_end::date > v_start::date
                    else v_end::timestamptz > v_start::timestamptz end;
  exception when datetime_field_overflow or invalid_datetime_format then
    raise exception 'Inizio e fine non validi.' using errcode = '22023';
  end;
  if not v_later then
    raise exception 'Inserisci il titolo e una fine successiva all’inizio.' using errcode = '22023';
  end if;
  return jsonb_set(p_event, '{title}', to_jsonb(v_title));
end;
$$;
revoke all on function public.calendar_event_checked(jsonb) from public, anon;
