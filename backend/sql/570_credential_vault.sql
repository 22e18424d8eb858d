-- The credential vault: technical codes of a system encrypted on the client under the company's
-- vault key, the devices that may hold that key, the key sealed to each approved device, and the
-- company's key version. Rights come from the member's vault level ("none", "view", "edit",
-- "admin"; anything else counts as "none"), read only from an approved session device.
-- The key version moves only in the two procedures at the end, each in one transaction that
-- locks the company's state row.

create table public.vault_devices (
  id uuid primary key default gen_random_uuid(),
  company_id uuid not null references public.companies (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  device_name text not null check (char_length(device_name) between 1 and 64),
  public_key text not null check (public_key ~ '^[A-Za-z0-9+/]{43}=$'),
  platform text not null default 'windows' check (char_length(platform) <= 32),
  approved boolean not null default false,
  revoked boolean not null default false,
  approved_by uuid references auth.users (id) on delete set null,
  approved_at timestamptz,
  revoked_at timestamptz,
  revoked_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now()
);
create index vault_devices_company_list on public.vault_devices (company_id, created_at desc nulls last, id);
create index vault_devices_user_list on public.vault_devices (company_id, user_id, created_at desc nulls last, id);

create table public.vault_key_state (
  company_id uuid primary key references public.companies (id) on delete cascade,
  key_version integer not null default 1 check (key_version >= 1),
  updated_by uuid references auth.users (id) on delete set null,
  updated_at timestamptz not null default now()
);

create table public.vault_key_envelopes (
  id uuid primary key default gen_random_uuid(),
  company_id uuid not null references public.companies (id) on delete cascade,
  device_id uuid not null references public.vault_devices (id) on delete cascade,
  key_version integer not null check (key_version >= 1),
  ephemeral_public_key text not null check (ephemeral_public_key ~ '^[A-Za-z0-9+/]{43}=$'),
  encrypted_company_key text not null check (encrypted_company_key ~ '^[A-Za-z0-9+/]{43}=$'),
  nonce text not null check (nonce ~ '^[A-Za-z0-9+/]{16}$'),
  mac text not null check (mac ~ '^[A-Za-z0-9+/]{22}==$'),
  created_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now(),
  unique (company_id, device_id)
);

create table public.vault_entries (
  id uuid primary key default gen_random_uuid(),
  company_id uuid not null references public.companies (id) on delete cascade,
  customer_id uuid not null references public.customers (id) on delete cascade,
  system_id uuid not null references public.systems (id) on delete cascade,
  device_id uuid references public.devices (id) on delete set null,
  title text not null check (char_length(title) <= 500),
  credential_type text check (char_length(credential_type) <= 200),
  username text check (char_length(username) <= 500),
  encrypted_value text not null check (octet_length(encrypted_value) <= 65536),
  nonce text not null check (octet_length(nonce) <= 64),
  mac text not null check (octet_length(mac) <= 64),
  notes text check (octet_length(notes) <= 65536),
  encryption_version integer not null default 2 check (encryption_version >= 1),
  active boolean not null default true,
  created_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now(),
  updated_at timestamptz
);
create index vault_entries_system_list on public.vault_entries (system_id, active, created_at desc nulls last, id);
create index vault_entries_company on public.vault_entries (company_id, encryption_version, id);

-- The caller's vault level in the company: "none" without an approved session device, without
-- membership or for a value this schema does not know.
create function public.vault_access_level(p_company_id uuid) returns text
language sql stable security definer set search_path = public, pg_temp as $$
  select case when v.level in ('view', 'edit', 'admin') then v.level else 'none' end
  from (select public.current_member_permission(p_company_id) ->> 'vault_access' as level) v
$$;

create function public.vault_level_allows(p_company_id uuid, p_level text) returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select case p_level
    when 'view' then public.vault_access_level(p_company_id) in ('view', 'edit', 'admin')
    when 'edit' then public.vault_access_level(p_company_id) in ('edit', 'admin')
    when 'admin' then public.vault_access_level(p_company_id) = 'admin'
    else false end
$$;

-- The company's key version (1 without a state row); nothing for a company the caller is no
-- member of, so these helpers tell outsiders nothing.
create function public.vault_key_version_of(p_company_id uuid) returns integer
language sql stable security definer set search_path = public, pg_temp as $$
  select case when public.is_company_member(p_company_id) then
    coalesce((select s.key_version from public.vault_key_state s where s.company_id = p_company_id), 1) end
$$;

-- Whether the company's vault has been initialised: it holds at least one envelope.
create function public.vault_initialised(p_company_id uuid) returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select public.is_company_member(p_company_id)
     and exists (select 1 from public.vault_key_envelopes e where e.company_id = p_company_id)
$$;

-- Whether the caller holds the company's current key: an approved, live device row of its own
-- with an envelope at the current version.
create function public.vault_caller_holds_key(p_company_id uuid) returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select public.is_company_member(p_company_id) and exists (
    select 1 from public.vault_devices d
    join public.vault_key_envelopes e on e.device_id = d.id and e.company_id = d.company_id
    where d.company_id = p_company_id and d.user_id = auth.uid() and d.approved and not d.revoked
      and e.key_version = public.vault_key_version_of(p_company_id))
$$;

-- Whether a device row of the company is the caller's own.
create function public.vault_device_is_own(p_device_id uuid, p_company_id uuid) returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select public.is_company_member(p_company_id) and exists (
    select 1 from public.vault_devices d
    where d.id = p_device_id and d.company_id = p_company_id and d.user_id = auth.uid())
$$;

-- An envelope may be written by a vault administrator for a live device of the company at the
-- current version; once the vault is initialised only by one who holds the key.
create function public.vault_envelope_write_allowed(p_company_id uuid, p_device_id uuid, p_key_version integer)
returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select public.vault_level_allows(p_company_id, 'admin')
     and exists (select 1 from public.vault_devices d
                 where d.id = p_device_id and d.company_id = p_company_id and not d.revoked)
     and p_key_version = public.vault_key_version_of(p_company_id)
     and (not public.vault_initialised(p_company_id) or public.vault_caller_holds_key(p_company_id))
$$;

-- Whether a device of the systems register belongs to the system.
create function public.device_on_system(p_device_id uuid, p_system_id uuid, p_company_id uuid) returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select public.is_company_member(p_company_id)
     and exists (select 1 from public.devices d
                 where d.id = p_device_id and d.system_id = p_system_id and d.company_id = p_company_id)
$$;

revoke all on function public.vault_access_level(uuid), public.vault_level_allows(uuid, text),
  public.vault_key_version_of(uuid), public.vault_initialised(uuid), public.vault_caller_holds_key(uuid),
  public.vault_device_is_own(uuid, uuid), public.vault_envelope_write_allowed(uuid, uuid, integer),
  public.device_on_system(uuid, uuid, uuid) from public, anon;
grant execute on function public.vault_access_level(uuid), public.vault_level_allows(uuid, text),
  public.vault_key_version_of(uuid), public.vault_initialised(uuid), public.vault_caller_holds_key(uuid),
  public.vault_device_is_own(uuid, uuid), public.vault_envelope_write_allowed(uuid, uuid, integer),
  public.device_on_system(uuid, uuid, uuid) to authenticated, service_role;

alter table public.vault_devices enable row level security;
alter table public.vault_key_state enable row level security;
alter table public.vault_key_envelopes enable row level security;
alter table public.vault_entries enable row level security;

-- Entries: read with any vault level, written with "edit" or "admin", never deleted.
create policy vault_entries_select on public.vault_entries for select to authenticated
  using (public.vault_level_allows(company_id, 'view'));
create policy vault_entries_insert on public.vault_entries for insert to authenticated
  with check (public.vault_level_allows(company_id, 'edit')
              and public.system_in_company(system_id, customer_id, company_id)
              and (device_id is null or public.device_on_system(device_id, system_id, company_id)));
create policy vault_entries_update on public.vault_entries for update to authenticated
  using (public.vault_level_allows(company_id, 'edit'))
  with check (public.vault_level_allows(company_id, 'edit')
              and public.system_in_company(system_id, customer_id, company_id)
              and (device_id is null or public.device_on_system(device_id, system_id, company_id)));

-- Devices: members read the company's rows and register their own pending row; vault
-- administrators approve.
create policy vault_devices_select on public.vault_devices for select to authenticated
  using (public.is_company_member(company_id));
create policy vault_devices_insert on public.vault_devices for insert to authenticated
  with check (public.is_company_member(company_id) and user_id = auth.uid()
              and not approved and not revoked and approved_by is null and approved_at is null
              and revoked_at is null and revoked_by is null);
create policy vault_devices_update on public.vault_devices for update to authenticated
  using (public.vault_level_allows(company_id, 'admin'))
  with check (public.vault_level_allows(company_id, 'admin') and approved
              and (not public.vault_initialised(company_id) or public.vault_caller_holds_key(company_id)));

-- Envelopes: one's own devices', all of them for vault administrators.
create policy vault_key_envelopes_select on public.vault_key_envelopes for select to authenticated
  using (public.vault_device_is_own(device_id, company_id) or public.vault_level_allows(company_id, 'admin'));
create policy vault_key_envelopes_insert on public.vault_key_envelopes for insert to authenticated
  with check (public.vault_envelope_write_allowed(company_id, device_id, key_version));
create policy vault_key_envelopes_update on public.vault_key_envelopes for update to authenticated
  using (public.vault_level_allows(company_id, 'admin'))
  with check (public.vault_envelope_write_allowed(company_id, device_id, key_version));

-- Key state: read by members; its first row written by a vault administrator at version 1 and
-- rewritten only at the version it holds (the procedures move it).
create policy vault_key_state_select on public.vault_key_state for select to authenticated
  using (public.is_company_member(company_id));
create policy vault_key_state_insert on public.vault_key_state for insert to authenticated
  with check (public.vault_level_allows(company_id, 'admin')
              and key_version = public.vault_key_version_of(company_id));
create policy vault_key_state_update on public.vault_key_state for update to authenticated
  using (public.vault_level_allows(company_id, 'admin'))
  with check (public.vault_level_allows(company_id, 'admin'));

revoke all on public.vault_devices, public.vault_key_state, public.vault_key_envelopes, public.vault_entries
  from public, anon, authenticated;
grant select, insert, update on public.vault_devices, public.vault_key_state, public.vault_key_envelopes,
  public.vault_entries to authenticated;
grant all on public.vault_devices, public.vault_key_state, public.vault_key_envelopes, public.vault_entries
  to service_role;

-- Columns the backend owns. The guards act on clients only: the procedures below run as the
-- owner and write what they checked themselves.
-- Security definer to find the system whatever the caller may read, so the client test reads the
-- caller's claims: a client (or a procedure a client called) has a user, the owner's own work none.
create function public.vault_entries_guard() returns trigger
language plpgsql security definer set search_path = public, pg_temp as $$
begin
  if tg_op = 'INSERT' then
    if auth.uid() is not null then
      new.created_by := auth.uid();
      new.created_at := now();
      new.updated_at := null;
      new.active := true;
    end if;
  else
    new.company_id := old.company_id;
    new.system_id := old.system_id;
    new.created_by := old.created_by;
    new.created_at := old.created_at;
    new.updated_at := now();
    if new.active is distinct from old.active and auth.uid() is not null
       and not public.vault_level_allows(old.company_id, 'admin') then
      raise exception 'Solo un amministratore del Vault può disattivare una credenziale.' using errcode = '42501';
    end if;
  end if;
  -- The customer is always the system's, also when the system moved.
  new.customer_id := coalesce((select s.customer_id from public.systems s
                               where s.id = new.system_id and s.company_id = new.company_id),
                              new.customer_id);
  return new;
end
$$;
create trigger vault_entries_guard before insert or update on public.vault_entries
  for each row execute function public.vault_entries_guard();

create function public.vault_devices_guard() returns trigger
language plpgsql set search_path = public, pg_temp as $$
begin
  if current_user not in ('authenticated', 'anon') then
    return new;
  end if;
  if tg_op = 'INSERT' then
    new.created_at := now();
    new.user_id := auth.uid();
    return new;
  end if;
  if old.revoked then
    raise exception 'Il dispositivo è stato revocato.' using errcode = '42501';
  end if;
  if new.revoked is distinct from old.revoked or new.revoked_at is distinct from old.revoked_at
     or new.revoked_by is distinct from old.revoked_by then
    raise exception 'La revoca di un dispositivo passa dalla rotazione della chiave.' using errcode = '42501';
  end if;
  new.company_id := old.company_id;
  new.user_id := old.user_id;
  new.device_name := old.device_name;
  new.public_key := old.public_key;
  new.platform := old.platform;
  new.created_at := old.created_at;
  if new.approved and not old.approved then
    new.approved_by := auth.uid();
    new.approved_at := now();
  else
    new.approved_by := old.approved_by;
    new.approved_at := old.approved_at;
  end if;
  return new;
end
$$;
create trigger vault_devices_guard before insert or update on public.vault_devices
  for each row execute function public.vault_devices_guard();

create function public.vault_key_envelopes_guard() returns trigger
language plpgsql set search_path = public, pg_temp as $$
begin
  if current_user not in ('authenticated', 'anon') then
    return new;
  end if;
  if tg_op = 'UPDATE' then
    new.company_id := old.company_id;
    new.device_id := old.device_id;
  end if;
  new.created_by := auth.uid();
  new.created_at := now();
  return new;
end
$$;
create trigger vault_key_envelopes_guard before insert or update on public.vault_key_envelopes
  for each row execute function public.vault_key_envelopes_guard();

create function public.vault_key_state_guard() returns trigger
language plpgsql set search_path = public, pg_temp as $$
begin
  if current_user not in ('authenticated', 'anon') then
    return new;
  end if;
  if tg_op = 'UPDATE' then
    new.company_id := old.company_id;
    new.key_version := old.key_version;
  end if;
  new.updated_by := auth.uid();
  new.updated_at := now();
  return new;
end
$$;
create trigger vault_key_state_guard before insert or update on public.vault_key_state
  for each row execute function public.vault_key_state_guard();

revoke all on function public.vault_entries_guard(), public.vault_devices_guard(),
  public.vault_key_envelopes_guard(), public.vault_key_state_guard() from public, anon, authenticated;

-- A moved system takes its codes along: otherwise deleting the former customer would delete the
-- codes of a system that lives on. Definer: the mover may have no vault rights at all.
create function public.systems_move_vault_entries() returns trigger
language plpgsql security definer set search_path = public, pg_temp as $$
begin
  update public.vault_entries set customer_id = new.customer_id where system_id = new.id;
  return null;
end
$$;
create trigger systems_move_vault_entries after update of customer_id on public.systems
  for each row when (new.customer_id is distinct from old.customer_id)
  execute function public.systems_move_vault_entries();
revoke all on function public.systems_move_vault_entries() from public, anon, authenticated;

-- Locks the company's state row, creating it at version 1 for a company without one, and
-- answers its version.
create function public.vault_lock_key_state(p_company_id uuid) returns integer
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  v_version integer;
begin
  insert into public.vault_key_state (company_id, key_version, updated_by)
  values (p_company_id, 1, auth.uid()) on conflict (company_id) do nothing;
  select key_version into v_version from public.vault_key_state where company_id = p_company_id for update;
  return v_version;
end
$$;
revoke all on function public.vault_lock_key_state(uuid) from public, anon, authenticated;

-- Empties a vault that has envelopes but no active code, so a vault administrator can start it
-- again: the envelopes go, the version moves on (a key cached anywhere never matches again) and
-- the other members' approved devices wait for a new approval.
create function public.reset_empty_vault_for_owner(p_company_id uuid) returns void
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  v_version integer;
begin
  if auth.uid() is null or not public.vault_level_allows(p_company_id, 'admin') then
    raise exception 'Operazione riservata agli amministratori del Vault.' using errcode = '42501';
  end if;
  v_version := public.vault_lock_key_state(p_company_id);
  if exists (select 1 from public.vault_entries e where e.company_id = p_company_id and e.active) then
    raise exception 'Il Vault è già inizializzato. Registra questo dispositivo e fallo approvare da un proprietario.'
      using errcode = '55000';
  end if;
  delete from public.vault_key_envelopes where company_id = p_company_id;
  update public.vault_devices
  set approved = false, approved_by = null, approved_at = null
  where company_id = p_company_id and approved and not revoked and user_id <> auth.uid();
  update public.vault_key_state set key_version = v_version + 1, updated_by = auth.uid(), updated_at = now()
  where company_id = p_company_id;
end
$$;
revoke all on function public.reset_empty_vault_for_owner(uuid) from public, anon;
grant execute on function public.reset_empty_vault_for_owner(uuid) to authenticated;

-- Revokes one device and moves the company to a new key in one step: every version-2 code
-- re-encrypted, one envelope for each approved device that remains, the version one higher.
-- Refused unless the caller holds the current key, the version is still the one the caller
-- read, and the lists are exactly the company's version-2 codes and remaining devices.
create function public.rotate_vault_company_key(p_company_id uuid, p_revoked_device_id uuid,
                                                p_expected_old_version integer, p_new_version integer,
                                                p_entries jsonb, p_envelopes jsonb) returns void
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  v_version integer;
  v_given integer;
  v_distinct integer;
begin
  if auth.uid() is null or not public.vault_level_allows(p_company_id, 'admin') then
    raise exception 'Operazione riservata agli amministratori del Vault.' using errcode = '42501';
  end if;
  if jsonb_typeof(p_entries) is distinct from 'array' or jsonb_typeof(p_envelopes) is distinct from 'array' then
    raise exception 'Dati di rotazione non validi.' using errcode = '22023';
  end if;
  v_version := public.vault_lock_key_state(p_company_id);
  if p_expected_old_version is distinct from v_version or p_new_version is distinct from v_version + 1 then
    raise exception 'Company Vault Key aggiornata non disponibile su questo dispositivo.' using errcode = '40001';
  end if;
  if not public.vault_caller_holds_key(p_company_id) then
    raise exception 'Company Vault Key aggiornata non disponibile su questo dispositivo.' using errcode = '42501';
  end if;
  if not exists (select 1 from public.vault_devices d
                 where d.id = p_revoked_device_id and d.company_id = p_company_id and not d.revoked) then
    raise exception 'Dispositivo non trovato o già revocato.' using errcode = '22023';
  end if;

  -- The entries: each version-2 code of the company exactly once, with well-formed values.
  select count(*), count(distinct x.id) into v_given, v_distinct
  from jsonb_to_recordset(p_entries) as x(id uuid, encrypted_value text, nonce text, mac text);
  if v_given <> v_distinct
     or v_given <> (select count(*) from public.vault_entries e
                    where e.company_id = p_company_id and e.encryption_version = 2)
     or exists (select 1 from jsonb_to_recordset(p_entries) as x(id uuid, encrypted_value text, nonce text, mac text)
                where x.id is null or x.encrypted_value is null or x.nonce is null or x.mac is null
                   or octet_length(x.encrypted_value) > 65536 or octet_length(x.nonce) > 64
                   or octet_length(x.mac) > 64
                   or not exists (select 1 from public.vault_entries e
                                  where e.id = x.id and e.company_id = p_company_id and e.encryption_version = 2)) then
    raise exception 'Le credenziali da ricifrare non corrispondono al Vault.' using errcode = '22023';
  end if;

  -- The envelopes: each approved, live device but the revoked one exactly once, never none.
  select count(*), count(distinct x.device_id) into v_given, v_distinct
  from jsonb_to_recordset(p_envelopes) as x(device_id uuid);
  if v_given = 0 then
    raise exception 'Impossibile revocare l’ultimo dispositivo autorizzato del Vault.' using errcode = '22023';
  end if;
  if v_given <> v_distinct
     or v_given <> (select count(*) from public.vault_devices d
                    where d.company_id = p_company_id and d.approved and not d.revoked
                      and d.id <> p_revoked_device_id)
     or exists (select 1 from jsonb_to_recordset(p_envelopes) as x(device_id uuid, key_version integer)
                where x.key_version is distinct from p_new_version
                   or not exists (select 1 from public.vault_devices d
                                  where d.id = x.device_id and d.company_id = p_company_id and d.approved
                                    and not d.revoked and d.id <> p_revoked_device_id)) then
    raise exception 'Le chiavi da sigillare non corrispondono ai dispositivi autorizzati.' using errcode = '22023';
  end if;

  update public.vault_entries e
  set encrypted_value = x.encrypted_value, nonce = x.nonce, mac = x.mac, updated_at = now()
  from jsonb_to_recordset(p_entries) as x(id uuid, encrypted_value text, nonce text, mac text)
  where e.id = x.id and e.company_id = p_company_id;

  delete from public.vault_key_envelopes where company_id = p_company_id;
  insert into public.vault_key_envelopes (company_id, device_id, key_version, ephemeral_public_key,
                                          encrypted_company_key, nonce, mac, created_by)
  select p_company_id, x.device_id, p_new_version, x.ephemeral_public_key, x.encrypted_company_key, x.nonce, x.mac,
         auth.uid()
  from jsonb_to_recordset(p_envelopes)
       as x(device_id uuid, ephemeral_public_key text, encrypted_company_key text, nonce text, mac text);

  update public.vault_devices
  set revoked = true, revoked_at = now(), revoked_by = auth.uid()
  where id = p_revoked_device_id and company_id = p_company_id;
  update public.vault_key_state set key_version = p_new_version, updated_by = auth.uid(), updated_at = now()
  where company_id = p_company_id;
end
$$;
revoke all on function public.rotate_vault_company_key(uuid, uuid, integer, integer, jsonb, jsonb) from public, anon;
grant execute on function public.rotate_vault_company_key(uuid, uuid, integer, integer, jsonb, jsonb) to authenticated;

-- Audit entries of the vault, labelled from the record they name.
alter table public.audit_event_rules drop constraint audit_event_rules_label_source_check;
alter table public.audit_event_rules add constraint audit_event_rules_label_source_check
  check (label_source in ('customer', 'document', 'invitation', 'count', 'vault_entry', 'vault_device'));
insert into public.audit_event_rules (event_type, entity_type, required_right, label_source) values
  ('vault.create', 'vault_entry', 'vault_edit', 'vault_entry'),
  ('vault.update', 'vault_entry', 'vault_edit', 'vault_entry'),
  ('vault.delete', 'vault_entry', 'vault_admin', 'vault_entry'),
  ('vault.reveal', 'vault_entry', 'vault_view', 'vault_entry'),
  ('device.approve', 'vault_device', 'vault_admin', 'vault_device'),
  ('device.revoke_rotate', 'vault_device', 'vault_admin', 'vault_device');

create or replace function public.audit_entry_admitted(p_event_type text, p_entity_type text, p_company_id uuid, p_entity_id text,
                                                       p_label text, out allowed boolean, out label text)
language plpgsql stable security definer set search_path = public, pg_temp as $$
declare
  v_rule public.audit_event_rules;
begin
  allowed := false;
  select * into v_rule from public.audit_event_rules where event_type = p_event_type;
  if not found or v_rule.entity_type <> p_entity_type then
    return;
  end if;
  allowed := coalesce(case v_rule.required_right
    when 'signed_in' then public.is_company_member_on_any_device(p_company_id)
    when 'member' then public.is_company_member(p_company_id)
    when 'manage_users' then public.can_manage_company_users(p_company_id)
    when 'owner_admin' then public.has_company_role(p_company_id, array['owner', 'admin'])
    when 'store_document' then public.document_write_allowed(p_company_id, null)
    when 'vault_view' then public.vault_level_allows(p_company_id, 'view')
    when 'vault_edit' then public.vault_level_allows(p_company_id, 'edit')
    when 'vault_admin' then public.vault_level_allows(p_company_id, 'admin')
    else public.member_feature_allowed(p_company_id, v_rule.required_right)
  end, false);
  if not allowed then
    return;
  end if;
  label := case v_rule.label_source
    when 'customer' then (
      select case when c.customer_type = 'company'
                  then coalesce(nullif(btrim(c.company_name), ''), 'Azienda senza nome')
                  else coalesce(nullif(btrim(concat_ws(' ', nullif(btrim(c.first_name), ''), nullif(btrim(c.last_name), ''))), ''),
                                'Cliente senza nome') end
      from public.customers c where c.id::text = p_entity_id and c.company_id = p_company_id)
    when 'document' then (
      select d.title from public.documents d where d.id::text = p_entity_id and d.company_id = p_company_id)
    when 'invitation' then (
      select p_label from public.company_invitations i
      where i.company_id = p_company_id and i.invited_by = auth.uid()
        and regexp_replace(btrim(concat_ws(' ', i.first_name, i.last_name)), '\s+', ' ', 'g')
            = regexp_replace(btrim(p_label), '\s+', ' ', 'g')
      limit 1)
    when 'count' then case when p_label ~ '^[0-9]{1,6} clienti$' then p_label end
    when 'vault_entry' then (
      select btrim(e.title) from public.vault_entries e where e.id::text = p_entity_id and e.company_id = p_company_id)
    when 'vault_device' then (
      select d.device_name from public.vault_devices d where d.id::text = p_entity_id and d.company_id = p_company_id)
  end;
end
$$;
