-- Owners and administrators create, change and delete the shared appointments, and settle the
-- conflicts the synchronisation with linked calendars finds between an entry and its copy there.
-- Both go through procedures that check the caller and the revision the caller read, so a write
-- made from an outdated copy is refused; nobody writes either table directly.

-- An entry whose version here must reach the linked calendars at the next cycle: every save, and
-- a conflict settled by keeping this version.
alter table public.calendar_entries add column push_pending boolean not null default false;

create table public.calendar_conflicts (
  id uuid primary key default gen_random_uuid(),
  company_id uuid not null references public.companies (id) on delete cascade,
  entry_id uuid not null references public.calendar_entries (id) on delete cascade,
  -- The linked calendar's version of the event ("deleted" true when removed there); null when
  -- it could not be read.
  remote_event jsonb check (remote_event is null or octet_length(remote_event::text) <= 65536),
  reason text check (char_length(reason) <= 100),
  created_at timestamptz not null default now()
);
-- The shared page lists a company's conflicts, newest first.
create index calendar_conflicts_company on public.calendar_conflicts (company_id, created_at desc, id);
create index calendar_conflicts_entry on public.calendar_conflicts (entry_id);

-- A conflict belongs to the company of its entry, whoever writes it.
create function public.calendar_conflicts_company() returns trigger
language plpgsql security definer set search_path = public, pg_temp as $$
begin
  select e.company_id into new.company_id from public.calendar_entries e where e.id = new.entry_id;
  return new;
end;
$$;
revoke all on function public.calendar_conflicts_company() from public, anon;
create trigger calendar_conflicts_company before insert or update on public.calendar_conflicts
  for each row execute function public.calendar_conflicts_company();

alter table public.calendar_conflicts enable row level security;
create policy calendar_conflicts_select on public.calendar_conflicts for select to authenticated
  using (public.has_company_role(company_id, array['owner', 'admin']));
-- No write policy: the synchronisation writes conflicts as the backend, the resolve procedure
-- removes them.

revoke all on public.calendar_conflicts from public, anon, authenticated;
grant select on public.calendar_conflicts to authenticated;
grant all on public.calendar_conflicts to service_role;

-- The event map as the appointment dialog writes it, checked: the seven keys and no other; the
-- title trimmed, 1 to 300 characters; description up to 10,000 and location up to 1,000; start
-- and end both dates (all day, exclusive end) or both UTC instants, the end after the start;
-- "allDay" and "deleted" booleans. Answers the map with its title trimmed.
create function public.calendar_event_checked(p_event jsonb) returns jsonb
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
    raise exception 'La fine deve seguire l’inizio.' using errcode = '22023';
  end if;
  return jsonb_set(p_event, '{title}', to_jsonb(v_title));
end;
$$;
revoke all on function public.calendar_event_checked(jsonb) from public, anon;

-- Saves one appointment of the company: a new one without p_id, else the company's appointment
-- p_id as it stood at p_revision. Every write raises the revision and marks the entry to be
-- sent to the linked calendars; a deletion is a write with "deleted" true.
create function public.calendar_entry_save(p_company_id uuid, p_id uuid, p_revision bigint, p_event jsonb)
returns jsonb
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  v_event jsonb;
  v_id uuid;
  v_revision bigint;
begin
  if auth.uid() is null then
    raise exception 'Utente non autenticato.' using errcode = '42501';
  end if;
  if not public.has_company_role(p_company_id, array['owner', 'admin']) then
    raise exception 'Gestione riservata all’amministratore aziendale.' using errcode = '42501';
  end if;
  v_event := public.calendar_event_checked(p_event);
  if p_id is null then
    insert into public.calendar_entries (company_id, source, event, push_pending)
    values (p_company_id, 'appointment', v_event, true)
    returning id, revision into v_id, v_revision;
  else
    update public.calendar_entries
    set event = v_event, revision = revision + 1, push_pending = true, updated_at = now()
    where id = p_id and company_id = p_company_id and source = 'appointment' and revision = p_revision
    returning id, revision into v_id, v_revision;
    if not found then
      raise exception 'L’appuntamento è stato modificato o rimosso nel frattempo: aggiorna l’elenco.'
        using errcode = 'PT409';
    end if;
  end if;
  return jsonb_build_object('id', v_id::text, 'revision', v_revision);
end;
$$;
revoke all on function public.calendar_entry_save(uuid, uuid, bigint, jsonb) from public, anon;
grant execute on function public.calendar_entry_save(uuid, uuid, bigint, jsonb) to authenticated;

-- Settles one conflict with the entry as it stood at p_revision: "remote" writes the linked
-- calendar's event into the entry, "local" keeps the entry and sends it at the next cycle. Both
-- raise the revision; the conflict goes. Conflicts that need a review elsewhere (the reasons the
-- shared page offers no choice for, or an unreadable remote event) are not settled here.
create function public.calendar_conflict_resolve(p_id uuid, p_revision bigint, p_choice text) returns jsonb
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  v_conflict public.calendar_conflicts%rowtype;
  v_entry public.calendar_entries%rowtype;
begin
  if auth.uid() is null then
    raise exception 'Utente non autenticato.' using errcode = '42501';
  end if;
  select * into v_conflict from public.calendar_conflicts where id = p_id;
  if not found or not public.has_company_role(v_conflict.company_id, array['owner', 'admin']) then
    raise exception 'Conflitto non trovato.' using errcode = '42501';
  end if;
  if p_choice is null or p_choice not in ('local', 'remote') then
    raise exception 'Scelta non valida.' using errcode = '22023';
  end if;
  select * into v_conflict from public.calendar_conflicts where id = p_id for update;
  if not found then
    raise exception 'Conflitto già risolto: aggiorna l’elenco.' using errcode = 'PT409';
  end if;
  if coalesce(v_conflict.reason, '') in ('recurrence_requires_review', 'unsupported_event',
                                         'completed_work_is_protected', 'linked_work_requires_time',
                                         'linked_work_duration_requires_review')
     or jsonb_typeof(v_conflict.remote_event) is distinct from 'object' then
    raise exception 'Questo conflitto richiede una verifica nel calendario esterno.' using errcode = '22023';
  end if;
  select * into v_entry from public.calendar_entries where id = v_conflict.entry_id for update;
  if v_entry.revision is distinct from p_revision then
    raise exception 'L’appuntamento è cambiato nel frattempo: aggiorna l’elenco.' using errcode = 'PT409';
  end if;
  if p_choice = 'remote' then
    update public.calendar_entries
    set event = event || v_conflict.remote_event, revision = revision + 1, updated_at = now()
    where id = v_entry.id
    returning * into v_entry;
  else
    update public.calendar_entries
    set revision = revision + 1, push_pending = true, updated_at = now()
    where id = v_entry.id
    returning * into v_entry;
  end if;
  delete from public.calendar_conflicts where id = p_id;
  return jsonb_build_object('entry_id', v_entry.id::text, 'revision', v_entry.revision);
end;
$$;
revoke all on function public.calendar_conflict_resolve(uuid, bigint, text) from public, anon;
grant execute on function public.calendar_conflict_resolve(uuid, bigint, text) to authenticated;
