-- The password safe's server side. Entries arrive already encrypted; the server keeps areas,
-- grants, devices, key envelopes and, in account mode, each user's seed behind the PIN (the
-- safe-account function). Clients reach nothing here directly: safe_command (device mode) and
-- safe2_command (account mode) read and write the areas, the function the accounts and leases.

-- This backend's identity, bound into every entry and envelope a client seals.
create table public.safe_backend (
  singleton boolean primary key default true check (singleton),
  backend_id uuid not null default gen_random_uuid()
);
insert into public.safe_backend default values;

-- Which companies keep the seed on the device. No row: account mode. Only the service role writes it.
create table public.safe_company_modes (
  company_id uuid primary key references public.companies (id) on delete cascade,
  mode text not null check (mode in ('account', 'device')),
  updated_at timestamptz not null default now()
);

-- One company area per company (no owner), one personal area per owner.
create table public.safe_spaces (
  id uuid primary key,
  company_id uuid not null references public.companies (id) on delete cascade,
  owner_id uuid references auth.users (id) on delete cascade,
  key_version integer not null default 1 check (key_version >= 1),
  created_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now()
);
create unique index safe_spaces_company_area on public.safe_spaces (company_id) where owner_id is null;
create unique index safe_spaces_personal_area on public.safe_spaces (company_id, owner_id) where owner_id is not null;

create table public.safe_space_access (
  space_id uuid not null references public.safe_spaces (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  company_id uuid not null references public.companies (id) on delete cascade,
  access text not null check (access in ('read', 'edit', 'admin')),
  created_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now(),
  primary key (space_id, user_id)
);
create index safe_space_access_user on public.safe_space_access (user_id, company_id);

-- A device's X25519 public key; its seed never leaves it (device mode) or lives in safe_accounts.
create table public.safe_devices (
  company_id uuid not null references public.companies (id) on delete cascade,
  id uuid not null,
  user_id uuid not null references auth.users (id) on delete cascade,
  public_key bytea not null check (octet_length(public_key) = 32),
  created_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now(),
  primary key (company_id, id)
);

-- An area key sealed for one device.
create table public.safe_envelopes (
  space_id uuid not null references public.safe_spaces (id) on delete cascade,
  device_id uuid not null,
  company_id uuid not null references public.companies (id) on delete cascade,
  envelope jsonb not null check (octet_length(envelope::text) <= 4096),
  created_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now(),
  primary key (space_id, device_id)
);

create table public.safe_entries (
  id uuid primary key,
  space_id uuid not null references public.safe_spaces (id) on delete cascade,
  company_id uuid not null references public.companies (id) on delete cascade,
  revision bigint not null check (revision >= 1),
  payload jsonb not null check (octet_length(payload::text) <= 90000),
  created_by uuid references auth.users (id) on delete set null,
  updated_at timestamptz not null default now()
);
create index safe_entries_page on public.safe_entries (space_id, id);

-- Account mode: the seed under AES-256-GCM keyed from Argon2id(PIN) and the server's secret, and
-- a recovery copy under a key from the one-time code. Attempt counters per company and user.
create table public.safe_accounts (
  company_id uuid not null references public.companies (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  device_id uuid not null,
  public_key bytea not null check (octet_length(public_key) = 32),
  pin_salt bytea not null,
  seed_sealed bytea not null,
  recovery_sealed bytea,
  pin_failures integer not null default 0,
  pin_not_before timestamptz not null default '-infinity',
  pin_last_attempt timestamptz not null default '-infinity',
  recovery_failures integer not null default 0,
  recovery_not_before timestamptz not null default '-infinity',
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  primary key (company_id, user_id)
);

-- What an unlock hands out: only the hash of the lease is kept; the seed copy is sealed under a
-- key derived from the lease itself, so the table alone opens nothing.
create table public.safe_account_leases (
  token_hash bytea primary key check (octet_length(token_hash) = 32),
  company_id uuid not null references public.companies (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  installation_id uuid not null,
  seed_sealed bytea not null,
  expires_at timestamptz not null,
  created_at timestamptz not null default now()
);
create index safe_account_leases_user on public.safe_account_leases (company_id, user_id);

alter table public.safe_backend enable row level security;
alter table public.safe_company_modes enable row level security;
alter table public.safe_spaces enable row level security;
alter table public.safe_space_access enable row level security;
alter table public.safe_devices enable row level security;
alter table public.safe_envelopes enable row level security;
alter table public.safe_entries enable row level security;
alter table public.safe_accounts enable row level security;
alter table public.safe_account_leases enable row level security;
revoke all on public.safe_backend, public.safe_company_modes, public.safe_spaces, public.safe_space_access,
  public.safe_devices, public.safe_envelopes, public.safe_entries, public.safe_accounts,
  public.safe_account_leases from public, anon, authenticated;
grant all on public.safe_backend, public.safe_company_modes, public.safe_spaces, public.safe_space_access,
  public.safe_devices, public.safe_envelopes, public.safe_entries, public.safe_accounts,
  public.safe_account_leases to service_role;

-- 'device' only where the service role said so.
create function public.safe_company_mode(p_company_id uuid) returns text
language sql stable security definer set search_path = public, pg_temp as $$
  select coalesce((select m.mode from public.safe_company_modes m where m.company_id = p_company_id), 'account')
$$;
revoke all on function public.safe_company_mode(uuid) from public, anon, authenticated;

create function public.safe_refuse() returns void
language plpgsql volatile set search_path = public, pg_temp as $$
begin
  raise exception 'Accesso negato.' using errcode = '42501';
end
$$;
revoke all on function public.safe_refuse() from public, anon, authenticated;

-- A uuid member of a request's input; null when absent or not a uuid.
create function public.safe_uuid(p_input jsonb, p_key text) returns uuid
language plpgsql immutable set search_path = public, pg_temp as $$
begin
  if jsonb_typeof(p_input -> p_key) <> 'string' then
    return null;
  end if;
  return (p_input ->> p_key)::uuid;
exception when invalid_text_representation then
  return null;
end
$$;
revoke all on function public.safe_uuid(jsonb, text) from public, anon, authenticated;

-- Strict standard base64 of exactly p_bytes bytes; null otherwise.
create function public.safe_base64(p_value jsonb, p_bytes integer) returns bytea
language plpgsql immutable set search_path = public, pg_temp as $$
declare
  v_text text;
  v_bytes bytea;
begin
  if jsonb_typeof(p_value) <> 'string' then
    return null;
  end if;
  v_text := p_value #>> '{}';
  if char_length(v_text) <> ((p_bytes + 2) / 3) * 4 or v_text !~ '^[A-Za-z0-9+/]*={0,2}$' then
    return null;
  end if;
  v_bytes := decode(v_text, 'base64');
  if octet_length(v_bytes) <> p_bytes or encode(v_bytes, 'base64') <> v_text then
    return null;
  end if;
  return v_bytes;
exception when others then
  return null;
end
$$;
revoke all on function public.safe_base64(jsonb, integer) from public, anon, authenticated;

-- An entry payload as the client's cipher writes it, sealed under the area's current key version:
-- a payload of another version would make every later read of the area fail.
create function public.safe_payload_valid(p_payload jsonb, p_key_version integer) returns boolean
language plpgsql immutable set search_path = public, pg_temp as $$
declare
  v_ciphertext text;
begin
  if jsonb_typeof(p_payload) <> 'object' or octet_length(p_payload::text) > 90000
     or (select count(*) from jsonb_object_keys(p_payload)) <> 5
     or jsonb_typeof(p_payload -> 'version') <> 'number' or (p_payload ->> 'version')::numeric <> 1
     or jsonb_typeof(p_payload -> 'key_version') <> 'number'
     or (p_payload ->> 'key_version') !~ '^[0-9]+$' or (p_payload ->> 'key_version')::numeric <> p_key_version
     or jsonb_typeof(p_payload -> 'ciphertext') <> 'string'
     or public.safe_base64(p_payload -> 'nonce', 12) is null
     or public.safe_base64(p_payload -> 'mac', 16) is null then
    return false;
  end if;
  v_ciphertext := p_payload ->> 'ciphertext';
  return char_length(v_ciphertext) between 4 and 87384 and char_length(v_ciphertext) % 4 = 0
    and v_ciphertext ~ '^[A-Za-z0-9+/]*={0,2}$';
end
$$;
revoke all on function public.safe_payload_valid(jsonb, integer) from public, anon, authenticated;

-- The caller's access to an area of the company, or null.
create function public.safe_access_of(p_company_id uuid, p_space_id uuid) returns text
language sql stable security definer set search_path = public, pg_temp as $$
  select a.access from public.safe_space_access a
  join public.safe_spaces s on s.id = a.space_id
  where a.space_id = p_space_id and s.company_id = p_company_id and a.user_id = auth.uid()
$$;
revoke all on function public.safe_access_of(uuid, uuid) from public, anon, authenticated;

-- Whether the user is an active member of the company (for grants, links and lists).
create function public.safe_user_in_company(p_company_id uuid, p_user_id uuid) returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select exists (select 1 from public.company_members m
                 where m.company_id = p_company_id and m.user_id = p_user_id and m.active)
$$;
revoke all on function public.safe_user_in_company(uuid, uuid) from public, anon, authenticated;

-- Every action of both modes. The caller is a member of the company on an approved device; the
-- rest depends on the caller's access to the area. Refusals: 42501, 40001 for a revision that is no
-- longer current, "safe_device_not_linked" for a device without an envelope.
create function public.safe_run(p_mode text, p_action text, p_input jsonb) returns jsonb
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  v_uid uuid := auth.uid();
  v_input jsonb := coalesce(p_input, '{}'::jsonb);
  v_company uuid := public.safe_uuid(coalesce(p_input, '{}'::jsonb), 'company_id');
  v_space_id uuid := public.safe_uuid(coalesce(p_input, '{}'::jsonb), 'space_id');
  v_space public.safe_spaces;
  v_access text;
  v_record uuid;
  v_device uuid;
  v_user uuid;
  v_key bytea;
  v_revision bigint;
  v_current bigint;
  v_cursor uuid;
  v_items jsonb;
  v_count integer;
  v_last uuid;
begin
  if v_uid is null or v_company is null or jsonb_typeof(v_input) <> 'object'
     or not coalesce(public.is_company_member(v_company), false)
     or public.safe_company_mode(v_company) <> p_mode then
    perform public.safe_refuse();
  end if;
  if v_space_id is not null then
    select * into v_space from public.safe_spaces s where s.id = v_space_id and s.company_id = v_company;
    if found then
      v_access := public.safe_access_of(v_company, v_space_id);
    end if;
  end if;

  if p_action = 'context' and p_mode = 'device' then
    return jsonb_build_object('backend_id', (select b.backend_id::text from public.safe_backend b));

  elsif p_action = 'spaces' then
    return coalesce((select jsonb_agg(jsonb_build_object('id', s.id, 'access', a.access, 'owner_id', s.owner_id,
                                                         'key_version', s.key_version)
                                      order by s.owner_id nulls first, s.id)
                     from public.safe_space_access a join public.safe_spaces s on s.id = a.space_id
                     where a.user_id = v_uid and s.company_id = v_company), '[]'::jsonb);

  elsif p_action = 'read' then
    if v_access is null then
      perform public.safe_refuse();
    end if;
    if v_input ? 'cursor' and jsonb_typeof(v_input -> 'cursor') <> 'null' then
      v_cursor := public.safe_uuid(v_input, 'cursor');
      if v_cursor is null then
        perform public.safe_refuse();
      end if;
    end if;
    -- One row beyond the page tells whether another page follows, so the last page has no cursor.
    select coalesce(jsonb_agg(jsonb_build_object('id', p.id, 'payload', p.payload, 'revision', p.revision)
                              order by p.id) filter (where p.n <= 200), '[]'::jsonb),
           count(*), max(p.id::text) filter (where p.n <= 200)
      into v_items, v_count, v_last
    from (select e.id, e.payload, e.revision, row_number() over (order by e.id) as n
          from public.safe_entries e
          where e.space_id = v_space_id and (v_cursor is null or e.id > v_cursor)
          order by e.id limit 201) p;
    return jsonb_build_object('items', v_items,
                              'next_cursor', case when v_count > 200 then to_jsonb(v_last::text) else 'null'::jsonb end);

  elsif p_action in ('save', 'delete') then
    v_record := public.safe_uuid(v_input, 'record_id');
    if v_access is null or v_access not in ('edit', 'admin') or v_record is null then
      perform public.safe_refuse();
    end if;
    if jsonb_typeof(v_input -> 'revision') = 'number' and (v_input ->> 'revision') ~ '^[0-9]{1,18}$' then
      v_revision := (v_input ->> 'revision')::bigint;
    elsif jsonb_typeof(coalesce(v_input -> 'revision', 'null'::jsonb)) <> 'null' then
      perform public.safe_refuse();
    end if;
    if p_action = 'save' and not public.safe_payload_valid(v_input -> 'payload', v_space.key_version) then
      perform public.safe_refuse();
    end if;
    select e.revision into v_current from public.safe_entries e where e.id = v_record and e.space_id = v_space_id for update;
    if v_revision is null then
      -- A new entry; an identifier already in use anywhere is a conflict, never an overwrite.
      if p_action = 'delete' or exists (select 1 from public.safe_entries e where e.id = v_record) then
        raise exception 'Voce modificata nel frattempo.' using errcode = '40001';
      end if;
      insert into public.safe_entries (id, space_id, company_id, revision, payload, created_by)
      values (v_record, v_space_id, v_company, 1, v_input -> 'payload', v_uid);
      return jsonb_build_object('revision', 1);
    end if;
    if v_current is null or v_current <> v_revision then
      raise exception 'Voce modificata nel frattempo.' using errcode = '40001';
    end if;
    if p_action = 'delete' then
      delete from public.safe_entries e where e.id = v_record;
      return 'null'::jsonb;
    end if;
    update public.safe_entries e set payload = v_input -> 'payload', revision = v_current + 1, updated_at = now()
    where e.id = v_record;
    return jsonb_build_object('revision', v_current + 1);

  elsif p_action = 'envelope' and p_mode = 'device' then
    v_device := public.safe_uuid(v_input, 'device_id');
    if v_access is null or v_device is null
       or not exists (select 1 from public.safe_devices d
                      where d.company_id = v_company and d.id = v_device and d.user_id = v_uid) then
      perform public.safe_refuse();
    end if;
    return coalesce((select e.envelope from public.safe_envelopes e where e.space_id = v_space_id and e.device_id = v_device),
                    public.safe_not_linked());

  elsif p_action = 'devices' then
    if v_access is distinct from 'admin' then
      perform public.safe_refuse();
    end if;
    if p_mode = 'device' then
      return coalesce((select jsonb_agg(jsonb_build_object('id', d.id, 'user_id', d.user_id, 'email', m.email,
                                                           'access', a.access, 'public_key', encode(d.public_key, 'base64'))
                                        order by m.email, d.created_at, d.id)
                       from public.safe_devices d
                       join public.company_members m on m.company_id = d.company_id and m.user_id = d.user_id and m.active
                       left join public.safe_space_access a on a.space_id = v_space_id and a.user_id = d.user_id
                       where d.company_id = v_company
                         and (v_space.owner_id is null or d.user_id = v_space.owner_id)), '[]'::jsonb);
    end if;
    return coalesce((select jsonb_agg(jsonb_build_object('id', c.device_id, 'user_id', m.user_id, 'email', m.email,
                                                         'access', a.access)
                                      order by m.email, m.user_id)
                     from public.company_members m
                     left join public.safe_accounts c on c.company_id = m.company_id and c.user_id = m.user_id
                     left join public.safe_space_access a on a.space_id = v_space_id and a.user_id = m.user_id
                     where m.company_id = v_company and m.active
                       and (v_space.owner_id is null or m.user_id = v_space.owner_id)), '[]'::jsonb);

  elsif p_action = 'grant' then
    v_user := public.safe_uuid(v_input, 'user_id');
    -- Personal areas are never shared.
    if v_access is distinct from 'admin' or v_space.owner_id is not null or v_user is null
       or not public.safe_user_in_company(v_company, v_user)
       or coalesce(v_input ->> 'access', '') not in ('read', 'edit', 'admin') then
      perform public.safe_refuse();
    end if;
    insert into public.safe_space_access (space_id, user_id, company_id, access, created_by)
    values (v_space_id, v_user, v_company, v_input ->> 'access', v_uid)
    on conflict (space_id, user_id) do update set access = excluded.access;
    return 'null'::jsonb;

  elsif p_action = 'revoke' then
    v_user := public.safe_uuid(v_input, 'user_id');
    if v_access is distinct from 'admin' or v_space.owner_id is not null or v_user is null then
      perform public.safe_refuse();
    end if;
    delete from public.safe_space_access a where a.space_id = v_space_id and a.user_id = v_user;
    delete from public.safe_envelopes e
    where e.space_id = v_space_id
      and e.device_id in (select d.id from public.safe_devices d where d.company_id = v_company and d.user_id = v_user
                          union all
                          select c.device_id from public.safe_accounts c where c.company_id = v_company and c.user_id = v_user);
    return 'null'::jsonb;

  elsif p_action = 'link_device' and p_mode = 'device' then
    v_device := public.safe_uuid(v_input, 'device_id');
    -- Only devices whose user already has access to the area.
    if v_access is distinct from 'admin' or v_device is null or jsonb_typeof(v_input -> 'envelope') <> 'object'
       or octet_length((v_input -> 'envelope')::text) > 4096
       or not exists (select 1 from public.safe_devices d
                      join public.safe_space_access a on a.space_id = v_space_id and a.user_id = d.user_id
                      where d.company_id = v_company and d.id = v_device
                        and public.safe_user_in_company(v_company, d.user_id)) then
      perform public.safe_refuse();
    end if;
    insert into public.safe_envelopes (space_id, device_id, company_id, envelope, created_by)
    values (v_space_id, v_device, v_company, v_input -> 'envelope', v_uid)
    on conflict (space_id, device_id) do update set envelope = excluded.envelope, created_by = excluded.created_by;
    return 'null'::jsonb;

  elsif p_action = 'create_space' then
    v_device := public.safe_uuid(v_input, 'device_id');
    if v_space_id is null or v_device is null or jsonb_typeof(v_input -> 'personal') <> 'boolean'
       or jsonb_typeof(v_input -> 'envelope') <> 'object' or octet_length((v_input -> 'envelope')::text) > 4096
       or exists (select 1 from public.safe_spaces s where s.id = v_space_id)
       or not exists (select 1 from public.safe_devices d
                      where d.company_id = v_company and d.id = v_device and d.user_id = v_uid) then
      perform public.safe_refuse();
    end if;
    if (v_input -> 'personal')::boolean then
      if exists (select 1 from public.safe_spaces s where s.company_id = v_company and s.owner_id = v_uid) then
        perform public.safe_refuse();
      end if;
      insert into public.safe_spaces (id, company_id, owner_id, created_by) values (v_space_id, v_company, v_uid, v_uid);
    else
      -- The company area is made once, by the company's owner.
      if not public.has_company_role(v_company, array['owner'])
         or exists (select 1 from public.safe_spaces s where s.company_id = v_company and s.owner_id is null) then
        perform public.safe_refuse();
      end if;
      insert into public.safe_spaces (id, company_id, owner_id, created_by) values (v_space_id, v_company, null, v_uid);
    end if;
    insert into public.safe_space_access (space_id, user_id, company_id, access, created_by)
    values (v_space_id, v_uid, v_company, 'admin', v_uid);
    insert into public.safe_envelopes (space_id, device_id, company_id, envelope, created_by)
    values (v_space_id, v_device, v_company, v_input -> 'envelope', v_uid);
    return 'null'::jsonb;

  elsif p_action in ('device_status', 'register_device') then
    v_device := public.safe_uuid(v_input, 'device_id');
    v_key := public.safe_base64(v_input -> 'public_key', 32);
    if v_device is null or v_key is null then
      perform public.safe_refuse();
    end if;
    if p_action = 'device_status' then
      return jsonb_build_object('registered', exists (
        select 1 from public.safe_devices d
        where d.company_id = v_company and d.id = v_device and d.user_id = v_uid and d.public_key = v_key));
    end if;
    -- Devices are registered only for oneself, and an identifier keeps its first key.
    insert into public.safe_devices (company_id, id, user_id, public_key, created_by)
    values (v_company, v_device, v_uid, v_key, v_uid)
    on conflict (company_id, id) do nothing;
    if not exists (select 1 from public.safe_devices d
                   where d.company_id = v_company and d.id = v_device and d.user_id = v_uid and d.public_key = v_key) then
      perform public.safe_refuse();
    end if;
    return 'null'::jsonb;
  end if;

  perform public.safe_refuse();
  return null;
end
$$;
revoke all on function public.safe_run(text, text, jsonb) from public, anon, authenticated;

create function public.safe_not_linked() returns jsonb
language plpgsql volatile set search_path = public, pg_temp as $$
begin
  raise exception 'safe_device_not_linked' using errcode = 'P0001';
end
$$;
revoke all on function public.safe_not_linked() from public, anon, authenticated;

-- Device mode: the companies the service role switched to it.
create function public.safe_command(action text, input jsonb) returns jsonb
language plpgsql security definer set search_path = public, pg_temp as $$
begin
  return public.safe_run('device', safe_command.action, safe_command.input);
end
$$;
revoke all on function public.safe_command(text, jsonb) from public, anon;
grant execute on function public.safe_command(text, jsonb) to authenticated;

-- Account mode: every call carries the lease of the caller's last PIN unlock.
create function public.safe2_command(action text, input jsonb) returns jsonb
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  v_company uuid := public.safe_uuid(coalesce(safe2_command.input, '{}'::jsonb), 'company_id');
  v_lease text := coalesce(safe2_command.input, '{}'::jsonb) ->> 'account_lease';
begin
  if auth.uid() is null or v_company is null or v_lease is null or v_lease !~ '^[0-9a-f]{64}$'
     or not exists (select 1 from public.safe_account_leases l
                    where l.token_hash = sha256(decode(v_lease, 'hex')) and l.company_id = v_company
                      and l.user_id = auth.uid() and l.expires_at > now()) then
    perform public.safe_refuse();
  end if;
  return public.safe_run('account', safe2_command.action, safe2_command.input - 'account_lease');
end
$$;
revoke all on function public.safe2_command(text, jsonb) from public, anon;
grant execute on function public.safe2_command(text, jsonb) to authenticated;
