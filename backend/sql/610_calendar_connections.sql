-- External calendars a company links to its shared appointments: CalDAV accounts (Nextcloud,
-- iCloud) and OAuth accounts (Google, Microsoft 365). Owners and administrators holding the
-- "calendar.manage" right read the links; only the backend's functions and the procedures below
-- write them. Credentials, the per-entry copies and pending authorizations live in tables no API
-- role reaches.

-- Owners and administrators holding the right to manage the linked calendars.
create function public.calendar_manager(p_company_id uuid) returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select public.has_company_role(p_company_id, array['owner', 'admin'])
     and public.member_feature_allowed(p_company_id, 'calendar.manage')
$$;
revoke all on function public.calendar_manager(uuid) from public, anon;
grant execute on function public.calendar_manager(uuid) to authenticated;

create table public.calendar_connections (
  id uuid primary key default gen_random_uuid(),
  company_id uuid not null references public.companies (id) on delete cascade,
  provider text not null check (provider in ('nextcloud', 'icloud', 'google', 'microsoft365')),
  calendar_name text check (char_length(calendar_name) <= 300),
  account_label text check (char_length(account_label) <= 320),
  sync_enabled boolean not null default false,
  last_error text check (char_length(last_error) <= 100),
  last_synced_at timestamptz,
  -- CalDAV: the calendar collection's address; OAuth: the provider's calendar identifier.
  calendar_ref text not null check (char_length(calendar_ref) between 1 and 2048),
  -- Held while one synchronisation cycle works on the connection.
  sync_lease_until timestamptz,
  created_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now()
);
create index calendar_connections_company on public.calendar_connections (company_id, created_at desc, id);

alter table public.calendar_connections enable row level security;
create policy calendar_connections_select on public.calendar_connections for select to authenticated
  using (public.calendar_manager(company_id));
-- No write policy: the functions and the procedures write as the backend.

revoke all on public.calendar_connections from public, anon, authenticated;
grant select on public.calendar_connections to authenticated;
grant all on public.calendar_connections to service_role;

-- The account's credentials, sealed by the backend (AES-256-GCM, the connection id as associated
-- data) under a key that never enters the database.
create table public.calendar_connection_secrets (
  connection_id uuid primary key references public.calendar_connections (id) on delete cascade,
  sealed text not null check (char_length(sealed) <= 16384),
  updated_at timestamptz not null default now()
);
alter table public.calendar_connection_secrets enable row level security;
revoke all on public.calendar_connection_secrets from public, anon, authenticated;

-- One shared appointment's copy in one linked calendar: where it is, the version last seen there
-- and the entry's revision last sent.
create table public.calendar_entry_links (
  connection_id uuid not null references public.calendar_connections (id) on delete cascade,
  entry_id uuid not null references public.calendar_entries (id) on delete cascade,
  remote_id text not null check (char_length(remote_id) between 1 and 2048),
  etag text check (char_length(etag) <= 1024),
  sent_revision bigint,
  primary key (connection_id, entry_id),
  unique (connection_id, remote_id)
);
create index calendar_entry_links_entry on public.calendar_entry_links (entry_id);
alter table public.calendar_entry_links enable row level security;
revoke all on public.calendar_entry_links from public, anon, authenticated;

-- A pending OAuth authorization: `state` is the proof the provider's callback brings back.
create table public.calendar_oauth_requests (
  id uuid primary key default gen_random_uuid(),
  company_id uuid not null references public.companies (id) on delete cascade,
  provider text not null check (provider in ('google', 'microsoft365')),
  created_by uuid references auth.users (id) on delete cascade,
  state_hash text not null unique,
  sealed text check (char_length(sealed) <= 16384),
  status text not null default 'waiting' check (status in ('waiting', 'ready', 'failed')),
  calendars jsonb check (calendars is null or octet_length(calendars::text) <= 65536),
  account_label text check (char_length(account_label) <= 320),
  expires_at timestamptz not null default now() + interval '15 minutes',
  created_at timestamptz not null default now()
);
alter table public.calendar_oauth_requests enable row level security;
revoke all on public.calendar_oauth_requests from public, anon, authenticated;

-- A conflict found against one linked calendar goes with it.
alter table public.calendar_conflicts
  add column connection_id uuid references public.calendar_connections (id) on delete cascade;
create index calendar_conflicts_connection on public.calendar_conflicts (connection_id);

-- Switches the synchronisation of one connection; refused while a cycle holds it, so that a cycle
-- never runs on a connection its managers just switched off.
create function public.calendar_sync_toggle(p_connection_id uuid, p_enabled boolean) returns void
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  v_row public.calendar_connections%rowtype;
begin
  if auth.uid() is null then
    raise exception 'Utente non autenticato.' using errcode = '42501';
  end if;
  select * into v_row from public.calendar_connections where id = p_connection_id;
  if not found or not public.calendar_manager(v_row.company_id) then
    raise exception 'Collegamento non trovato.' using errcode = '42501';
  end if;
  if p_enabled is null then
    raise exception 'Valore non valido.' using errcode = '22023';
  end if;
  select * into v_row from public.calendar_connections where id = p_connection_id for update;
  if v_row.sync_lease_until is not null and v_row.sync_lease_until > now() then
    raise exception 'Sincronizzazione in corso: riprova tra poco.' using errcode = 'PT409';
  end if;
  update public.calendar_connections
  set sync_enabled = p_enabled, last_error = case when p_enabled then null else last_error end
  where id = p_connection_id;
end;
$$;
revoke all on function public.calendar_sync_toggle(uuid, boolean) from public, anon;
grant execute on function public.calendar_sync_toggle(uuid, boolean) to authenticated;

-- Unlinks a calendar: the connection, its credentials, its links and its conflicts go; the
-- appointments stay, here and in the external calendar.
create function public.calendar_disconnect(p_connection_id uuid) returns void
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  v_company uuid;
begin
  if auth.uid() is null then
    raise exception 'Utente non autenticato.' using errcode = '42501';
  end if;
  select company_id into v_company from public.calendar_connections where id = p_connection_id;
  if not found or not public.calendar_manager(v_company) then
    raise exception 'Collegamento non trovato.' using errcode = '42501';
  end if;
  delete from public.calendar_connections where id = p_connection_id;
end;
$$;
revoke all on function public.calendar_disconnect(uuid) from public, anon;
grant execute on function public.calendar_disconnect(uuid) to authenticated;

-- Links the calendar p_calendar_id of a ready, unexpired authorization request of the caller's
-- company; the request's sealed tokens move to the new connection, sealed again by the backend
-- at its next cycle (the associated data names the request until then).
create function public.calendar_oauth_finish(p_request_id uuid, p_calendar_id text) returns jsonb
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  v_request public.calendar_oauth_requests%rowtype;
  v_calendar jsonb;
  v_id uuid;
begin
  if auth.uid() is null then
    raise exception 'Utente non autenticato.' using errcode = '42501';
  end if;
  select * into v_request from public.calendar_oauth_requests where id = p_request_id for update;
  if not found or not public.calendar_manager(v_request.company_id) then
    raise exception 'Autorizzazione non trovata.' using errcode = '42501';
  end if;
  if v_request.status <> 'ready' or v_request.expires_at <= now() or v_request.sealed is null then
    raise exception 'Autorizzazione non completata o scaduta.' using errcode = '22023';
  end if;
  select c into v_calendar from jsonb_array_elements(coalesce(v_request.calendars, '[]'::jsonb)) c
  where c ->> 'id' = p_calendar_id limit 1;
  if v_calendar is null then
    raise exception 'Calendario non disponibile.' using errcode = '22023';
  end if;
  insert into public.calendar_connections (company_id, provider, calendar_name, account_label, calendar_ref,
                                           created_by)
  values (v_request.company_id, v_request.provider, left(v_calendar ->> 'name', 300),
          left(v_request.account_label, 320), p_calendar_id, auth.uid())
  returning id into v_id;
  insert into public.calendar_connection_secrets (connection_id, sealed)
  values (v_id, 'request:' || v_request.id::text || ':' || v_request.sealed);
  delete from public.calendar_oauth_requests where id = p_request_id;
  return jsonb_build_object('id', v_id::text);
end;
$$;
revoke all on function public.calendar_oauth_finish(uuid, text) from public, anon;
grant execute on function public.calendar_oauth_finish(uuid, text) to authenticated;

-- A conflict settled with the linked calendar's version counts as sent to that calendar.
create or replace function public.calendar_conflict_resolve(p_id uuid, p_revision bigint, p_choice text) returns jsonb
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
    -- The linked calendar already holds this version: it is not sent back there.
    update public.calendar_entry_links set sent_revision = v_entry.revision
    where entry_id = v_entry.id and connection_id = v_conflict.connection_id;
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
