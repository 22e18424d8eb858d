-- The devices each member may use the application from. A device proves
-- itself with a random credential that only its secure storage holds; the
-- backend keeps a SHA-256 of it, never the credential itself. Owners and
-- administrators decide; everything goes through the two procedures below,
-- which check the caller's session, so the tables are closed to direct access.
create table public.app_devices (
  id uuid primary key default gen_random_uuid(),
  company_id uuid not null references public.companies (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  platform text not null,
  credential_hash text not null,
  label text not null,
  state text not null default 'pending' check (state in ('pending', 'approved', 'denied', 'revoked')),
  decided_by uuid references auth.users (id) on delete set null,
  decided_at timestamptz,
  created_at timestamptz not null default now(),
  -- Changes only with a decision: an administrator's decision names the
  -- version it was made on, so a decision on a record changed since is refused.
  updated_at timestamptz not null default now(),
  unique (company_id, user_id, credential_hash)
);
create index app_devices_company_idx on public.app_devices (company_id, created_at desc);

-- Which device a sign-in session registered, per company: "status" answers
-- for this device only, and a new sign-in has to register again.
create table public.app_device_sessions (
  session_id text not null,
  company_id uuid not null references public.companies (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  -- Null once the device was deleted: the session then reads as revoked.
  device_id uuid references public.app_devices (id) on delete set null,
  created_at timestamptz not null default now(),
  primary key (session_id, company_id)
);

alter table public.app_devices enable row level security;
alter table public.app_device_sessions enable row level security;
revoke all on public.app_devices, public.app_device_sessions from public, anon, authenticated;
grant select, insert, update, delete on public.app_devices, public.app_device_sessions to service_role;

create function public.app_device_session_id() returns text
language plpgsql stable security definer set search_path = public as $$
declare
  v_session text := nullif(auth.jwt() ->> 'session_id', '');
begin
  if auth.uid() is null or v_session is null then
    raise exception 'Sessione non valida' using errcode = '42501';
  end if;
  return v_session;
end
$$;

-- The record as the client reads it; `allowed` only for an approved device
-- of a member who is still active in an active company.
create function public.app_device_json(p_device public.app_devices) returns jsonb
language sql stable security definer set search_path = public as $$
  select jsonb_build_object(
    'id', p_device.id,
    'user_id', p_device.user_id,
    'user_name', nullif(btrim(concat_ws(' ', m.first_name, m.last_name)), ''),
    'user_email', coalesce(m.email, u.email),
    'label', p_device.label,
    'platform', p_device.platform,
    'state', p_device.state,
    'created_at', p_device.created_at,
    'updated_at', p_device.updated_at,
    'allowed', p_device.state = 'approved' and coalesce(m.active and c.active, false))
  from (select 1) as one
  left join public.company_members m on m.company_id = p_device.company_id and m.user_id = p_device.user_id
  left join public.companies c on c.id = p_device.company_id
  left join auth.users u on u.id = p_device.user_id
$$;

create function public.app_access_bootstrap() returns jsonb
language plpgsql stable security definer set search_path = public as $$
declare
  v_uid uuid := auth.uid();
  v_company uuid;
begin
  perform public.app_device_session_id();
  if public.is_platform_developer(v_uid) then
    return jsonb_build_object('kind', 'developer');
  end if;
  -- The same company the client's company lookup picks.
  select m.company_id into v_company
  from public.company_members m
  join public.companies c on c.id = m.company_id
  where m.user_id = v_uid and m.active and c.active
  order by m.company_id desc
  limit 1;
  if v_company is null then
    return jsonb_build_object('kind', 'external');
  end if;
  return jsonb_build_object('kind', 'member', 'company_id', v_company);
end
$$;

create function public.app_device_uuid(p_input jsonb, p_key text) returns uuid
language plpgsql immutable set search_path = public as $$
declare
  v_text text := p_input ->> p_key;
begin
  if v_text is null or v_text !~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' then
    raise exception 'Valore non valido: %', p_key using errcode = '22023';
  end if;
  return v_text::uuid;
end
$$;

-- action: "register", "status", "list", "decide" or "delete"; input: its object.
create function public.app_device_command(action text, input jsonb) returns jsonb
language plpgsql volatile security definer set search_path = public as $$
declare
  v_uid uuid := auth.uid();
  v_session text := public.app_device_session_id();
  v_action text := app_device_command.action;
  v_input jsonb := coalesce(app_device_command.input, '{}'::jsonb);
  v_company uuid := public.app_device_uuid(v_input, 'company_id');
  v_device public.app_devices%rowtype;
  v_device_id uuid;
  v_credential text;
  v_label text;
  v_platform text;
  v_state text;
  v_updated timestamptz;
  v_inserted boolean;
  v_found boolean;
begin
  if v_action = 'register' then
    if not public.is_company_member(v_company) then
      raise exception 'Account non attivo in questa azienda.' using errcode = '42501';
    end if;
    v_credential := v_input ->> 'credential';
    v_label := v_input ->> 'label';
    v_platform := v_input ->> 'platform';
    if v_credential is null or v_credential !~ '^[A-Za-z0-9_-]{43}$'
       or v_label is null or char_length(v_label) not between 1 and 100
       or v_platform is null or v_platform !~ '^[a-z0-9_-]{1,32}$' then
      raise exception 'Dati del dispositivo non validi.' using errcode = '22023';
    end if;
    -- One company at a time decides whether this is its first administrator device.
    perform 1 from public.companies where id = v_company for update;
    insert into public.app_devices (company_id, user_id, platform, credential_hash, label)
    values (v_company, v_uid, v_platform, encode(sha256(convert_to(v_credential, 'UTF8')), 'hex'), v_label)
    on conflict (company_id, user_id, credential_hash) do nothing
    returning * into v_device;
    v_inserted := found;
    if not v_inserted then
      select * into v_device from public.app_devices
      where company_id = v_company and user_id = v_uid
        and credential_hash = encode(sha256(convert_to(v_credential, 'UTF8')), 'hex');
    elsif public.has_company_role(v_company, array['owner', 'admin'])
          and not exists (
            select 1 from public.app_devices d
            join public.company_members m on m.company_id = d.company_id and m.user_id = d.user_id
            where d.company_id = v_company and d.state = 'approved' and m.active
              and m.role in ('owner', 'admin')) then
      -- Nobody could approve the first administrator device of a company.
      update public.app_devices set state = 'approved', decided_by = v_uid, decided_at = now(), updated_at = now()
      where id = v_device.id
      returning * into v_device;
    end if;
    insert into public.app_device_sessions (session_id, company_id, user_id, device_id)
    values (v_session, v_company, v_uid, v_device.id)
    on conflict (session_id, company_id) do update
      set device_id = excluded.device_id, user_id = excluded.user_id
      where app_device_sessions.user_id = excluded.user_id;
    if not found then
      raise exception 'Sessione non valida' using errcode = '42501';
    end if;
    return public.app_device_json(v_device);
  end if;

  if v_action = 'status' then
    select s.device_id into v_device_id from public.app_device_sessions s
    where s.session_id = v_session and s.company_id = v_company and s.user_id = v_uid;
    v_found := found;
    if not v_found then
      raise exception 'Sessione non valida' using errcode = '42501';
    end if;
    if v_device_id is null then
      return jsonb_build_object('allowed', false, 'state', 'revoked');
    end if;
    select * into v_device from public.app_devices where id = v_device_id;
    return public.app_device_json(v_device);
  end if;

  if v_action in ('list', 'decide', 'delete') then
    if not public.has_company_role(v_company, array['owner', 'admin']) then
      raise exception 'Solo il proprietario o un amministratore può gestire i dispositivi.' using errcode = '42501';
    end if;
  end if;

  if v_action = 'list' then
    return coalesce((select jsonb_agg(public.app_device_json(d) order by d.created_at desc, d.id)
                     from public.app_devices d where d.company_id = v_company), '[]'::jsonb);
  end if;

  if v_action in ('decide', 'delete') then
    v_device_id := public.app_device_uuid(v_input, 'device_id');
    v_state := v_input ->> 'state';
    begin
      v_updated := (v_input ->> 'updated_at')::timestamptz;
    exception when others then
      v_updated := null;
    end;
    if v_updated is null then
      raise exception 'Valore non valido: updated_at' using errcode = '22023';
    end if;
    select * into v_device from public.app_devices
    where id = v_device_id and company_id = v_company
      and user_id = public.app_device_uuid(v_input, 'user_id')
    for update;
    if not found or v_device.updated_at <> v_updated then
      raise exception 'Il dispositivo è cambiato nel frattempo: aggiorna l’elenco.' using errcode = '40001';
    end if;
    if v_action = 'delete' then
      if v_state is distinct from 'deleted' then
        raise exception 'Stato non valido.' using errcode = '22023';
      end if;
      delete from public.app_devices where id = v_device.id;
      return jsonb_build_object('id', v_device.id, 'state', 'deleted');
    end if;
    -- The same choices the page offers for each state.
    if not ((v_state = 'approved' and v_device.state <> 'approved')
            or (v_state = 'denied' and v_device.state = 'pending')
            or (v_state = 'revoked' and v_device.state = 'approved')) then
      raise exception 'Decisione non valida per lo stato attuale del dispositivo.' using errcode = '22023';
    end if;
    update public.app_devices
    set state = v_state, decided_by = v_uid, decided_at = now(), updated_at = now()
    where id = v_device.id
    returning * into v_device;
    return public.app_device_json(v_device);
  end if;

  raise exception 'Azione non valida.' using errcode = '22023';
end
$$;

revoke all on function public.app_device_session_id(), public.app_device_json(public.app_devices),
  public.app_access_bootstrap(), public.app_device_uuid(jsonb, text), public.app_device_command(text, jsonb)
  from public;
grant execute on function public.app_access_bootstrap(), public.app_device_command(text, jsonb)
  to authenticated;
