-- Company data only reaches a session whose device the company approved for the signed-in
-- member: the device access gate registers the session's device (app_device_sessions), and
-- every membership check below asks for that device's approval. Platform operators pass,
-- as they pass the gate. A new session has no device yet, so the sign-in sequence that runs
-- before the gate keeps two things: the member's own membership and permission rows, and
-- the company's own row with the "auth.login" audit entry the sign-in writes.

-- Whether the caller's session registered, for this company, a device approved for the caller.
create function public.session_device_approved(p_company_id uuid) returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select auth.uid() is not null and (
    public.is_platform_developer(auth.uid())
    or exists (
      select 1 from public.app_device_sessions s
      join public.app_devices d on d.id = s.device_id
      where s.session_id = auth.jwt() ->> 'session_id' and s.company_id = p_company_id
        and s.user_id = auth.uid() and d.company_id = p_company_id and d.user_id = auth.uid()
        and d.state = 'approved'))
$$;
revoke all on function public.session_device_approved(uuid) from public, anon;
grant execute on function public.session_device_approved(uuid) to authenticated, service_role;

-- Membership without the device: what the gate itself and the sign-in sequence need.
create function public.is_company_member_on_any_device(p_company_id uuid) returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select exists (
    select 1 from public.company_members m
    join public.companies c on c.id = m.company_id
    where m.company_id = p_company_id and m.user_id = auth.uid() and m.active and c.active)
$$;
revoke all on function public.is_company_member_on_any_device(uuid) from public, anon;
grant execute on function public.is_company_member_on_any_device(uuid) to authenticated, service_role;

create or replace function public.is_company_member(p_company_id uuid) returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select public.is_company_member_on_any_device(p_company_id) and public.session_device_approved(p_company_id)
$$;

create or replace function public.has_company_role(p_company_id uuid, p_roles text[]) returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select exists (
    select 1 from public.company_members m
    join public.companies c on c.id = m.company_id
    where m.company_id = p_company_id and m.user_id = auth.uid() and m.active and c.active
      and m.role = any (p_roles))
    and public.session_device_approved(p_company_id)
$$;

create or replace function public.member_company_ids() returns setof uuid
language sql stable security definer set search_path = public, pg_temp as $$
  select m.company_id from public.company_members m
  join public.companies c on c.id = m.company_id
  where m.user_id = auth.uid() and m.active and c.active and public.session_device_approved(m.company_id)
$$;

-- The caller's rights in a company, read only from an approved device (every write policy
-- that checks a feature right goes through here).
create or replace function public.current_member_permission(p_company_id uuid) returns jsonb
language plpgsql stable security definer set search_path = public, pg_temp as $$
declare
  v_role text;
  v_row jsonb;
begin
  if not public.session_device_approved(p_company_id) then
    return null;
  end if;
  select m.role into v_role
  from public.company_members m
  join public.companies c on c.id = m.company_id
  where m.company_id = p_company_id and m.user_id = auth.uid() and m.active and c.active;
  if not found then
    return null;
  end if;
  if v_role <> 'owner' then
    select to_jsonb(p) into v_row
    from public.company_member_permissions p
    where p.company_id = p_company_id and p.user_id = auth.uid();
    if v_row is not null then
      return v_row;
    end if;
  end if;
  return public.member_role_defaults(v_role);
end
$$;

-- The backend's own functions (invitations, recovery mails) name the verified caller; the
-- caller's claims are set for them, so the session's device is checked here too.
create or replace function public.company_role_of(p_company_id uuid, p_user_id uuid) returns text
language sql stable security definer set search_path = public, pg_temp as $$
  select m.role from public.company_members m
  join public.companies c on c.id = m.company_id
  where m.company_id = p_company_id and m.user_id = p_user_id and m.active and c.active
    and p_user_id = auth.uid() and public.session_device_approved(p_company_id)
$$;

-- The sign-in reads the company it opens before the gate registered the device.
drop policy companies_select on public.companies;
create policy companies_select on public.companies for select to authenticated
  using (public.is_company_member_on_any_device(id));

-- The sign-in's own entry is written before the gate; every other entry needs the device.
drop policy audit_events_insert on public.audit_events;
create policy audit_events_insert on public.audit_events for insert to authenticated
  with check (actor_user_id = auth.uid()
              and (actor_email is null or lower(actor_email) = lower(auth.jwt() ->> 'email'))
              and (public.is_company_member(company_id)
                   or (event_type = 'auth.login' and entity_type = 'session' and entity_id is null
                       and public.is_company_member_on_any_device(company_id))));

-- The gate registers a device before it is approved: registration and the device's own status
-- need the membership only; listing and deciding need an administrator on an approved device
-- (has_company_role), so a pending device cannot approve itself.
create or replace function public.app_device_command(action text, input jsonb) returns jsonb
language plpgsql volatile security definer set search_path = public, pg_temp as $$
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
    if not public.is_company_member_on_any_device(v_company) then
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
    elsif exists (select 1 from public.company_members m
                  where m.company_id = v_company and m.user_id = v_uid and m.active and m.role in ('owner', 'admin'))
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
