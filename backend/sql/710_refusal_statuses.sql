-- Refusals of a row that is not there, or changed since the caller read it, answer 404 and 409 with
-- their text: a hosted project's API (and ours, which follows it) answers 'P0002' and '40001' with
-- 500, as a failure of the server, so the application showed a server error instead of the reason.
-- Each procedure that raised them is restated as it stood, raising 'PT404' and 'PT409' instead.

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
      raise exception 'Il dispositivo è cambiato nel frattempo: aggiorna l’elenco.' using errcode = 'PT409';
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

create or replace function public.cancel_company_invitation(p_invitation_id uuid) returns void
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_company uuid;
begin
  select i.company_id into v_company from public.company_invitations i
  where i.id = p_invitation_id
  for update;
  if not found then
    raise exception 'Invito non trovato.' using errcode = 'PT404';
  end if;
  perform public.require_company_administrator(v_company);
  update public.company_invitations set status = 'cancelled', cancelled_at = now()
  where id = p_invitation_id and status = 'pending';
  if not found then
    raise exception 'L’invito non è più in attesa.' using errcode = '22023';
  end if;
end
$$;

create or replace function public.company_recovery_email_for(p_caller uuid, p_company_id uuid, p_user_id uuid) returns text
language plpgsql stable security definer set search_path = public, pg_temp as $$
declare
  v_caller_role text := public.company_role_of(p_company_id, p_caller);
  v_email text;
begin
  if v_caller_role is null or v_caller_role not in ('owner', 'admin') then
    raise exception 'Solo il proprietario o un amministratore può inviare il recupero password.' using errcode = '42501';
  end if;
  select u.email into v_email from public.company_members m
  join auth.users u on u.id = m.user_id
  where m.company_id = p_company_id and m.user_id = p_user_id and m.active;
  if v_email is null then
    raise exception 'Membro non trovato.' using errcode = 'PT404';
  end if;
  return v_email;
end
$$;

create or replace function public.customer_data_sim(p_company_id uuid, p_customer_id uuid) returns jsonb
language plpgsql stable security definer set search_path = public, pg_temp as $$
declare
  v_answer jsonb;
begin
  if auth.uid() is null then
    raise exception 'Utente non autenticato' using errcode = '42501';
  end if;
  if p_company_id is null or not public.member_feature_allowed(p_company_id, 'can_edit_customers') then
    raise exception 'Permesso negato' using errcode = '42501';
  end if;
  select jsonb_build_object(
           'has_data_sim', c.has_data_sim,
           'data_sim_phone', c.data_sim_phone,
           'data_sim_pin', c.data_sim_pin,
           'data_sim_puk', c.data_sim_puk,
           'data_sim_serial', c.data_sim_serial)
    into v_answer
    from public.customers c
   where c.company_id = p_company_id and c.id = p_customer_id;
  if v_answer is null then
    raise exception 'Cliente non trovato' using errcode = 'PT404';
  end if;
  return v_answer;
end
$$;

create or replace function public.link_material_request(p_request_id uuid, p_intervention_id uuid) returns void
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  v_company uuid;
  v_customer uuid;
  v_updated integer;
begin
  if auth.uid() is null then
    raise exception 'Utente non autenticato.' using errcode = '42501';
  end if;
  select i.company_id, i.customer_id into v_company, v_customer
    from public.interventions i where i.id = p_intervention_id;
  if v_company is null or not public.member_feature_allowed(v_company, 'can_edit_interventions') then
    raise exception 'Intervento non trovato.' using errcode = 'PT404';
  end if;
  update public.material_requests r
     set intervention_id = p_intervention_id, updated_at = now()
   where r.id = p_request_id
     and r.company_id = v_company
     and r.intervention_id is null
     and (r.customer_id is null or r.customer_id is not distinct from v_customer);
  get diagnostics v_updated = row_count;
  if v_updated = 0 then
    raise exception 'Richiesta materiale non collegabile a questo intervento.' using errcode = '42501';
  end if;
end;
$$;

create or replace function public.remove_company_member(p_company_id uuid, p_user_id uuid) returns void
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_role text;
begin
  perform public.require_company_administrator(p_company_id);
  select m.role into v_role from public.company_members m
  where m.company_id = p_company_id and m.user_id = p_user_id
  for update;
  if not found then
    raise exception 'Membro non trovato.' using errcode = 'PT404';
  end if;
  if v_role = 'owner' then
    raise exception 'Il proprietario non può essere rimosso.' using errcode = '42501';
  end if;
  update public.company_members set active = false, updated_at = now()
  where company_id = p_company_id and user_id = p_user_id;
  delete from public.user_presence where company_id = p_company_id and user_id = p_user_id;
end
$$;

create or replace function public.require_active_company_member(p_company_id uuid, p_user_id uuid) returns void
language plpgsql stable security definer set search_path = public, pg_temp as $$
declare
  v_active boolean;
begin
  select m.active into v_active from public.company_members m
  where m.company_id = p_company_id and m.user_id = p_user_id;
  if not found then
    raise exception 'Membro non trovato.' using errcode = 'PT404';
  end if;
  if not v_active then
    raise exception 'Il membro è stato rimosso dall’azienda.' using errcode = '42501';
  end if;
end
$$;

create or replace function public.rotate_vault_company_key(p_company_id uuid, p_revoked_device_id uuid,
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
    raise exception 'Company Vault Key aggiornata non disponibile su questo dispositivo.' using errcode = 'PT409';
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

create or replace function public.safe_run(p_mode text, p_action text, p_input jsonb) returns jsonb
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
        raise exception 'Voce modificata nel frattempo.' using errcode = 'PT409';
      end if;
      insert into public.safe_entries (id, space_id, company_id, revision, payload, created_by)
      values (v_record, v_space_id, v_company, 1, v_input -> 'payload', v_uid);
      return jsonb_build_object('revision', 1);
    end if;
    if v_current is null or v_current <> v_revision then
      raise exception 'Voce modificata nel frattempo.' using errcode = 'PT409';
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

create or replace function public.update_customer_with_rental(p_company_id uuid, p_customer_id uuid, p_customer jsonb,
                                                   p_has_rental boolean, p_data_sim jsonb,
                                                   p_contract_year integer)
returns jsonb
language plpgsql security invoker set search_path = public, pg_temp as $$
declare
  v_answer jsonb;
begin
  if auth.uid() is null then
    raise exception 'Utente non autenticato' using errcode = '42501';
  end if;
  if p_company_id is null or not public.member_feature_allowed(p_company_id, 'can_edit_customers') then
    raise exception 'Permesso negato' using errcode = '42501';
  end if;
  if p_customer is null or jsonb_typeof(p_customer) <> 'object'
     or (p_data_sim is not null and jsonb_typeof(p_data_sim) <> 'object') then
    raise exception 'Dati del cliente non validi' using errcode = '22023';
  end if;

  -- The answer names its columns: the caller may not read the SIM's PIN and PUK.
  update public.customers c set
    customer_type = p_customer ->> 'customer_type',
    first_name = p_customer ->> 'first_name',
    last_name = p_customer ->> 'last_name',
    company_name = p_customer ->> 'company_name',
    tax_code = p_customer ->> 'tax_code',
    vat_number = p_customer ->> 'vat_number',
    email = p_customer ->> 'email',
    phone = p_customer ->> 'phone',
    mobile = p_customer ->> 'mobile',
    address = p_customer ->> 'address',
    city = p_customer ->> 'city',
    province = p_customer ->> 'province',
    postal_code = p_customer ->> 'postal_code',
    country = p_customer ->> 'country',
    has_assistance_contract = coalesce((p_customer ->> 'has_assistance_contract')::boolean, false),
    assistance_contract_type = p_customer ->> 'assistance_contract_type',
    assistance_contract_start_date = (p_customer ->> 'assistance_contract_start_date')::date,
    assistance_contract_annual_fee = (p_customer ->> 'assistance_contract_annual_fee')::numeric,
    notes = p_customer ->> 'notes'
  where c.company_id = p_company_id and c.id = p_customer_id
  returning jsonb_build_object(
    'id', c.id, 'company_id', c.company_id, 'customer_type', c.customer_type, 'first_name', c.first_name,
    'last_name', c.last_name, 'company_name', c.company_name, 'tax_code', c.tax_code,
    'vat_number', c.vat_number, 'email', c.email, 'phone', c.phone, 'mobile', c.mobile,
    'address', c.address, 'city', c.city, 'province', c.province, 'postal_code', c.postal_code,
    'country', c.country, 'has_assistance_contract', c.has_assistance_contract,
    'assistance_contract_type', c.assistance_contract_type,
    'assistance_contract_start_date', c.assistance_contract_start_date,
    'assistance_contract_annual_fee', c.assistance_contract_annual_fee, 'notes', c.notes)
  into v_answer;
  if v_answer is null then
    raise exception 'Cliente non trovato' using errcode = 'PT404';
  end if;

  -- Written without reading the old values, which the caller may not read.
  if p_data_sim is not null then
    update public.customers c set
      has_data_sim = coalesce((p_data_sim ->> 'has_data_sim')::boolean, false),
      data_sim_phone = p_data_sim ->> 'data_sim_phone',
      data_sim_pin = p_data_sim ->> 'data_sim_pin',
      data_sim_puk = p_data_sim ->> 'data_sim_puk',
      data_sim_serial = p_data_sim ->> 'data_sim_serial'
    where c.company_id = p_company_id and c.id = p_customer_id;
  end if;

  if p_has_rental then
    if not exists (select 1 from public.rental_contracts r
                   where r.company_id = p_company_id and r.customer_id = p_customer_id and r.status = 'active') then
      insert into public.rental_contracts (company_id, customer_id, contract_year, title, status, created_by)
      values (p_company_id, p_customer_id, coalesce(p_contract_year, extract(year from now())::integer),
              'Contratto di noleggio', 'active', auth.uid());
    end if;
  elsif not p_has_rental then
    update public.rental_contracts r set status = 'inactive', updated_at = now()
    where r.company_id = p_company_id and r.customer_id = p_customer_id and r.status = 'active';
  end if;
  return v_answer;
end
$$;
