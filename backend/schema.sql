--
-- PostgreSQL database dump
--



SET statement_timeout = 0;
SET lock_timeout = 0;
SET idle_in_transaction_session_timeout = 0;
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;
SELECT pg_catalog.set_config('search_path', '', false);
SET check_function_bodies = false;
SET xmloption = content;
SET client_min_messages = warning;
SET row_security = off;

--
-- Name: auth; Type: SCHEMA; Schema: -; Owner: postgres
--

CREATE SCHEMA auth;


ALTER SCHEMA auth OWNER TO postgres;

--
-- Name: local; Type: SCHEMA; Schema: -; Owner: postgres
--

CREATE SCHEMA local;


ALTER SCHEMA local OWNER TO postgres;

--
-- Name: relay; Type: SCHEMA; Schema: -; Owner: postgres
--

CREATE SCHEMA relay;


ALTER SCHEMA relay OWNER TO postgres;

--
-- Name: storage; Type: SCHEMA; Schema: -; Owner: postgres
--

CREATE SCHEMA storage;


ALTER SCHEMA storage OWNER TO postgres;

--
-- Name: pgcrypto; Type: EXTENSION; Schema: -; Owner: -
--

CREATE EXTENSION IF NOT EXISTS pgcrypto WITH SCHEMA public;


--
-- Name: EXTENSION pgcrypto; Type: COMMENT; Schema: -; Owner: 
--

COMMENT ON EXTENSION pgcrypto IS 'cryptographic functions';


--
-- Name: email(); Type: FUNCTION; Schema: auth; Owner: postgres
--

CREATE FUNCTION auth.email() RETURNS text
    LANGUAGE sql STABLE
    AS $$
  select auth.jwt() ->> 'email'
$$;


ALTER FUNCTION auth.email() OWNER TO postgres;

--
-- Name: jwt(); Type: FUNCTION; Schema: auth; Owner: postgres
--

CREATE FUNCTION auth.jwt() RETURNS jsonb
    LANGUAGE sql STABLE
    AS $$
  select coalesce(nullif(current_setting('request.jwt.claims', true), ''), '{}')::jsonb
$$;


ALTER FUNCTION auth.jwt() OWNER TO postgres;

--
-- Name: role(); Type: FUNCTION; Schema: auth; Owner: postgres
--

CREATE FUNCTION auth.role() RETURNS text
    LANGUAGE sql STABLE
    AS $$
  select coalesce(nullif(current_setting('request.jwt.claim.role', true), ''), auth.jwt() ->> 'role')
$$;


ALTER FUNCTION auth.role() OWNER TO postgres;

--
-- Name: session_ended(); Type: FUNCTION; Schema: auth; Owner: postgres
--

CREATE FUNCTION auth.session_ended() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  delete from public.app_device_sessions where session_id = old.id::text;
  delete from relay.chat_sessions where session_id = old.id::text;
  delete from relay.chat_login_tokens where session_id = old.id::text;
  return old;
end
$$;


ALTER FUNCTION auth.session_ended() OWNER TO postgres;

--
-- Name: uid(); Type: FUNCTION; Schema: auth; Owner: postgres
--

CREATE FUNCTION auth.uid() RETURNS uuid
    LANGUAGE sql STABLE
    AS $$
  select nullif(coalesce(nullif(current_setting('request.jwt.claim.sub', true), ''),
                         auth.jwt() ->> 'sub'), '')::uuid
$$;


ALTER FUNCTION auth.uid() OWNER TO postgres;

SET default_tablespace = '';

SET default_table_access_method = heap;

--
-- Name: users; Type: TABLE; Schema: auth; Owner: postgres
--

CREATE TABLE auth.users (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    aud text DEFAULT 'authenticated'::text NOT NULL,
    role text DEFAULT 'authenticated'::text NOT NULL,
    email text NOT NULL,
    encrypted_password text NOT NULL,
    email_confirmed_at timestamp with time zone,
    last_sign_in_at timestamp with time zone,
    raw_app_meta_data jsonb DEFAULT '{"provider": "email", "providers": ["email"]}'::jsonb NOT NULL,
    raw_user_meta_data jsonb DEFAULT '{}'::jsonb NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL
);


ALTER TABLE auth.users OWNER TO postgres;

--
-- Name: user_json(auth.users); Type: FUNCTION; Schema: auth; Owner: postgres
--

CREATE FUNCTION auth.user_json(u auth.users) RETURNS jsonb
    LANGUAGE sql STABLE
    AS $$
  select jsonb_build_object(
    'id', u.id, 'aud', u.aud, 'role', u.role, 'email', u.email, 'phone', '',
    'email_confirmed_at', u.email_confirmed_at, 'confirmed_at', u.email_confirmed_at,
    'last_sign_in_at', u.last_sign_in_at,
    'app_metadata', u.raw_app_meta_data, 'user_metadata', u.raw_user_meta_data,
    'identities', '[]'::jsonb, 'created_at', u.created_at, 'updated_at', u.updated_at,
    'is_anonymous', false)
$$;


ALTER FUNCTION auth.user_json(u auth.users) OWNER TO postgres;

--
-- Name: accept_company_invitation(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.accept_company_invitation(p_invitation_id uuid) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
declare
  v_uid uuid := auth.uid();
  v_invitation public.company_invitations := public.my_pending_invitation(p_invitation_id);
  v_existing public.company_members;
begin
  if not exists (select 1 from public.companies c where c.id = v_invitation.company_id and c.active) then
    raise exception 'Invito non trovato.' using errcode = 'PT404';
  end if;
  select * into v_existing from public.company_members m
  where m.company_id = v_invitation.company_id and m.user_id = v_uid
  for update;
  if found and v_existing.role = 'owner' then
    raise exception 'Il proprietario non può essere modificato.' using errcode = '42501';
  end if;
  insert into public.company_members (company_id, user_id, role, active, first_name, last_name, email, joined_at)
  values (v_invitation.company_id, v_uid, v_invitation.role, true, v_invitation.first_name, v_invitation.last_name,
          public.caller_confirmed_email(), now())
  on conflict (company_id, user_id) do update
    set role = excluded.role, active = true, first_name = excluded.first_name, last_name = excluded.last_name,
        email = excluded.email, joined_at = now(), updated_at = now();
  delete from public.company_member_permissions where company_id = v_invitation.company_id and user_id = v_uid;
  insert into public.company_member_permissions
  select (jsonb_populate_record(null::public.company_member_permissions,
            public.invitation_permission_row(v_invitation.role, v_invitation.permissions)
            || jsonb_build_object('company_id', v_invitation.company_id, 'user_id', v_uid, 'updated_at', now()))).*;
  update public.company_invitations set status = 'accepted', accepted_at = now() where id = v_invitation.id;
  return jsonb_build_object('company_id', v_invitation.company_id);
end
$$;


ALTER FUNCTION public.accept_company_invitation(p_invitation_id uuid) OWNER TO postgres;

--
-- Name: activities_guard(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.activities_guard() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  if current_user <> 'authenticated' or auth.uid() is null then
    return new;
  end if;
  new.created_at := now();
  return new;
end;
$$;


ALTER FUNCTION public.activities_guard() OWNER TO postgres;

--
-- Name: activity_link_valid(uuid, uuid, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.activity_link_valid(p_activity_id uuid, p_company_id uuid, p_customer_id uuid) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select public.is_company_member(p_company_id)
     and (p_activity_id is null
          or exists (select 1 from public.activities a
                     where a.id = p_activity_id and a.company_id = p_company_id
                       and a.customer_id is not distinct from p_customer_id
                       and a.created_by = auth.uid()))
$$;


ALTER FUNCTION public.activity_link_valid(p_activity_id uuid, p_company_id uuid, p_customer_id uuid) OWNER TO postgres;

--
-- Name: alarm_area_on_device(uuid, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.alarm_area_on_device(p_area_id uuid, p_device_id uuid) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select exists (select 1 from public.alarm_areas a
                 join public.devices d on d.id = a.device_id
                 where a.id = p_area_id and a.device_id = p_device_id and public.is_company_member(d.company_id))
$$;


ALTER FUNCTION public.alarm_area_on_device(p_area_id uuid, p_device_id uuid) OWNER TO postgres;

--
-- Name: alarm_rows_keep_owner(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.alarm_rows_keep_owner() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  new.company_id := old.company_id;
  new.device_id := old.device_id;
  new.created_by := old.created_by;
  new.created_at := old.created_at;
  return new;
end
$$;


ALTER FUNCTION public.alarm_rows_keep_owner() OWNER TO postgres;

--
-- Name: alarm_zone_on_device(uuid, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.alarm_zone_on_device(p_zone_id uuid, p_device_id uuid) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select exists (select 1 from public.alarm_zones z
                 join public.devices d on d.id = z.device_id
                 where z.id = p_zone_id and z.device_id = p_device_id and public.is_company_member(d.company_id))
$$;


ALTER FUNCTION public.alarm_zone_on_device(p_zone_id uuid, p_device_id uuid) OWNER TO postgres;

--
-- Name: app_access_bootstrap(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.app_access_bootstrap() RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
declare
  v_uid uuid := auth.uid();
  v_company uuid;
begin
  perform public.app_device_session_id();
  if public.is_platform_developer(v_uid) then
    return jsonb_build_object('kind', 'developer');
  end if;
  select m.company_id into v_company
  from public.company_members m
  join public.companies c on c.id = m.company_id
  where m.user_id = v_uid and m.active and c.active
  order by m.joined_at desc, m.company_id desc
  limit 1;
  if v_company is null then
    return jsonb_build_object('kind', 'external');
  end if;
  return jsonb_build_object('kind', 'member', 'company_id', v_company);
end
$$;


ALTER FUNCTION public.app_access_bootstrap() OWNER TO postgres;

--
-- Name: app_device_command(text, jsonb); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.app_device_command(action text, input jsonb) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $_$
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
$_$;


ALTER FUNCTION public.app_device_command(action text, input jsonb) OWNER TO postgres;

--
-- Name: app_devices; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.app_devices (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    company_id uuid NOT NULL,
    user_id uuid NOT NULL,
    platform text NOT NULL,
    credential_hash text NOT NULL,
    label text NOT NULL,
    state text DEFAULT 'pending'::text NOT NULL,
    decided_by uuid,
    decided_at timestamp with time zone,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT app_devices_state_check CHECK ((state = ANY (ARRAY['pending'::text, 'approved'::text, 'denied'::text, 'revoked'::text])))
);


ALTER TABLE public.app_devices OWNER TO postgres;

--
-- Name: app_device_json(public.app_devices); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.app_device_json(p_device public.app_devices) RETURNS jsonb
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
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


ALTER FUNCTION public.app_device_json(p_device public.app_devices) OWNER TO postgres;

--
-- Name: app_device_request_push(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.app_device_request_push() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  if new.state = 'pending' then
    perform public.queue_company_activity(new.company_id,
      array(select d from unnest(public.company_deciders(new.company_id)) d where d <> new.user_id), 'devices', new.id);
  end if;
  return null;
end
$$;


ALTER FUNCTION public.app_device_request_push() OWNER TO postgres;

--
-- Name: app_device_session_id(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.app_device_session_id() RETURNS text
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
declare
  v_session text := nullif(auth.jwt() ->> 'session_id', '');
begin
  if auth.uid() is null or v_session is null then
    raise exception 'Sessione non valida' using errcode = '42501';
  end if;
  return v_session;
end
$$;


ALTER FUNCTION public.app_device_session_id() OWNER TO postgres;

--
-- Name: app_device_uuid(jsonb, text); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.app_device_uuid(p_input jsonb, p_key text) RETURNS uuid
    LANGUAGE plpgsql IMMUTABLE
    SET search_path TO 'public'
    AS $_$
declare
  v_text text := p_input ->> p_key;
begin
  if v_text is null or v_text !~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' then
    raise exception 'Valore non valido: %', p_key using errcode = '22023';
  end if;
  return v_text::uuid;
end
$_$;


ALTER FUNCTION public.app_device_uuid(p_input jsonb, p_key text) OWNER TO postgres;

--
-- Name: app_releases_logged(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.app_releases_logged() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  if tg_op = 'INSERT' then
    perform public.operator_platform_log('release_published', 'releases', 'Release pubblicata.',
      jsonb_build_object('release_id', new.id, 'platform', new.platform, 'channel', new.channel,
                         'version', new.version, 'build_number', new.build_number));
  elsif new.active is distinct from old.active then
    perform public.operator_platform_log('release_active_changed', 'releases',
      case when new.active then 'Release attivata.' else 'Release disattivata.' end,
      jsonb_build_object('release_id', new.id, 'active', new.active));
  end if;
  return null;
end
$$;


ALTER FUNCTION public.app_releases_logged() OWNER TO postgres;

--
-- Name: app_releases_owned(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.app_releases_owned() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  if tg_op = 'INSERT' then
    new.created_by := auth.uid();
    new.created_at := now();
  else
    new.created_by := old.created_by;
    new.created_at := old.created_at;
  end if;
  return new;
end
$$;


ALTER FUNCTION public.app_releases_owned() OWNER TO postgres;

--
-- Name: audit_entry_admitted(text, text, uuid, text, text); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.audit_entry_admitted(p_event_type text, p_entity_type text, p_company_id uuid, p_entity_id text, p_label text, OUT allowed boolean, OUT label text) RETURNS record
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $_$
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
$_$;


ALTER FUNCTION public.audit_entry_admitted(p_event_type text, p_entity_type text, p_company_id uuid, p_entity_id text, p_label text, OUT allowed boolean, OUT label text) OWNER TO postgres;

--
-- Name: audit_events_guard(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.audit_events_guard() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $$
declare
  v_admitted record;
begin
  if current_user not in ('authenticated', 'anon') then
    return new;
  end if;
  select * into v_admitted
  from public.audit_entry_admitted(new.event_type, new.entity_type, new.company_id, new.entity_id, new.entity_label);
  if not v_admitted.allowed then
    raise exception 'Voce di registro non ammessa.' using errcode = '42501';
  end if;
  new.entity_label := v_admitted.label;
  return new;
end
$$;


ALTER FUNCTION public.audit_events_guard() OWNER TO postgres;

--
-- Name: audit_events_stamp(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.audit_events_stamp() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO 'public'
    AS $$
begin
  if current_user in ('authenticated', 'anon') then
    new.created_at := now();
  end if;
  return new;
end
$$;


ALTER FUNCTION public.audit_events_stamp() OWNER TO postgres;

--
-- Name: audit_events_vault_import_label(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.audit_events_vault_import_label() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  if new.event_type = 'vault.import' and current_user in ('authenticated', 'anon') then
    new.entity_label := 'Importazione codici tecnici';
  end if;
  return new;
end
$$;


ALTER FUNCTION public.audit_events_vault_import_label() OWNER TO postgres;

--
-- Name: branding_company_id(text); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.branding_company_id(p_name text) RETURNS uuid
    LANGUAGE sql IMMUTABLE
    AS $_$
  select case when (storage.foldername(p_name))[1] ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
              then ((storage.foldername(p_name))[1])::uuid end
$_$;


ALTER FUNCTION public.branding_company_id(p_name text) OWNER TO postgres;

--
-- Name: calendar_conflict_resolve(uuid, bigint, text); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.calendar_conflict_resolve(p_id uuid, p_revision bigint, p_choice text) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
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


ALTER FUNCTION public.calendar_conflict_resolve(p_id uuid, p_revision bigint, p_choice text) OWNER TO postgres;

--
-- Name: calendar_conflicts_company(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.calendar_conflicts_company() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  select e.company_id into new.company_id from public.calendar_entries e where e.id = new.entry_id;
  return new;
end;
$$;


ALTER FUNCTION public.calendar_conflicts_company() OWNER TO postgres;

--
-- Name: calendar_disconnect(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.calendar_disconnect(p_connection_id uuid) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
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


ALTER FUNCTION public.calendar_disconnect(p_connection_id uuid) OWNER TO postgres;

--
-- Name: calendar_entry_save(uuid, uuid, bigint, jsonb); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.calendar_entry_save(p_company_id uuid, p_id uuid, p_revision bigint, p_event jsonb) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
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


ALTER FUNCTION public.calendar_entry_save(p_company_id uuid, p_id uuid, p_revision bigint, p_event jsonb) OWNER TO postgres;

--
-- Name: calendar_event_checked(jsonb); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.calendar_event_checked(p_event jsonb) RETURNS jsonb
    LANGUAGE plpgsql STABLE
    SET search_path TO 'public', 'pg_temp'
    AS $_$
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
$_$;


ALTER FUNCTION public.calendar_event_checked(p_event jsonb) OWNER TO postgres;

--
-- Name: calendar_manager(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.calendar_manager(p_company_id uuid) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select public.has_company_role(p_company_id, array['owner', 'admin'])
     and public.member_feature_allowed(p_company_id, 'calendar.manage')
$$;


ALTER FUNCTION public.calendar_manager(p_company_id uuid) OWNER TO postgres;

--
-- Name: calendar_oauth_finish(uuid, text); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.calendar_oauth_finish(p_request_id uuid, p_calendar_id text) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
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


ALTER FUNCTION public.calendar_oauth_finish(p_request_id uuid, p_calendar_id text) OWNER TO postgres;

--
-- Name: calendar_sync_toggle(uuid, boolean); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.calendar_sync_toggle(p_connection_id uuid, p_enabled boolean) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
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


ALTER FUNCTION public.calendar_sync_toggle(p_connection_id uuid, p_enabled boolean) OWNER TO postgres;

--
-- Name: caller_confirmed_email(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.caller_confirmed_email() RETURNS text
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select lower(u.email) from auth.users u where u.id = auth.uid() and u.email_confirmed_at is not null
$$;


ALTER FUNCTION public.caller_confirmed_email() OWNER TO postgres;

--
-- Name: can_manage_company_users(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.can_manage_company_users(p_company_id uuid) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select public.has_company_role(p_company_id, array['owner', 'admin'])
      or (public.is_company_member(p_company_id) and exists (
            select 1 from public.company_member_permissions p
            where p.company_id = p_company_id and p.user_id = auth.uid() and p.can_manage_users))
$$;


ALTER FUNCTION public.can_manage_company_users(p_company_id uuid) OWNER TO postgres;

--
-- Name: cancel_company_invitation(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.cancel_company_invitation(p_invitation_id uuid) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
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


ALTER FUNCTION public.cancel_company_invitation(p_invitation_id uuid) OWNER TO postgres;

--
-- Name: companies_guard_owner_columns(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.companies_guard_owner_columns() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  if auth.uid() is null then
    return new;
  end if;
  new.id := old.id;
  new.created_at := old.created_at;
  if new.active is distinct from old.active and not public.has_company_role(old.id, array['owner']) then
    raise exception 'Solo il titolare può attivare o disattivare l’azienda' using errcode = '42501';
  end if;
  return new;
end
$$;


ALTER FUNCTION public.companies_guard_owner_columns() OWNER TO postgres;

--
-- Name: company_architecture_capabilities(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.company_architecture_capabilities(p_company_id uuid) RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  if not coalesce(public.is_company_member(p_company_id), false) then
    raise exception 'Accesso negato.' using errcode = '42501';
  end if;
  return jsonb_build_object(
    'active_mode', (select e.active_mode from public.company_architecture_entitlements e where e.company_id = p_company_id),
    'selectable_modes', to_jsonb(public.company_selectable_architecture_modes(p_company_id)));
end
$$;


ALTER FUNCTION public.company_architecture_capabilities(p_company_id uuid) OWNER TO postgres;

--
-- Name: company_architecture_default(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.company_architecture_default() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  insert into public.company_architecture_entitlements (company_id, active_mode)
  values (new.id, 'cloud') on conflict (company_id) do nothing;
  return new;
end;
$$;


ALTER FUNCTION public.company_architecture_default() OWNER TO postgres;

--
-- Name: company_deciders(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.company_deciders(p_company_id uuid) RETURNS uuid[]
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select coalesce(array_agg(m.user_id), '{}')
  from public.company_members m
  where m.company_id = p_company_id and m.active and m.role in ('owner', 'admin')
$$;


ALTER FUNCTION public.company_deciders(p_company_id uuid) OWNER TO postgres;

--
-- Name: company_delete_server(uuid, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.company_delete_server(p_company_id uuid, p_server_id uuid) RETURNS boolean
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  perform public.server_require_administrator(p_company_id);
  delete from public.server_nodes where id = p_server_id and company_id = p_company_id;
  if not found then
    return false;
  end if;
  perform public.server_audit(p_company_id, 'server.deleted', 'server', p_server_id::text, '{}');
  return true;
end
$$;


ALTER FUNCTION public.company_delete_server(p_company_id uuid, p_server_id uuid) OWNER TO postgres;

--
-- Name: company_disable_server(uuid, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.company_disable_server(p_company_id uuid, p_server_id uuid) RETURNS boolean
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  perform public.server_require_administrator(p_company_id);
  update public.server_nodes set status = 'disabled', disabled_at = now(), tunnel_up = false, updated_at = now()
  where id = p_server_id and company_id = p_company_id and status <> 'disabled' and disabled_at is null;
  if not found then
    return false;
  end if;
  perform public.server_audit(p_company_id, 'server.disabled', 'server', p_server_id::text, '{}');
  return true;
end
$$;


ALTER FUNCTION public.company_disable_server(p_company_id uuid, p_server_id uuid) OWNER TO postgres;

--
-- Name: company_generate_server_activation_code(uuid, text, integer); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.company_generate_server_activation_code(p_company_id uuid, p_name text, p_lifetime_minutes integer) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
declare
  v_alphabet constant text := 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
  v_bytes bytea;
  v_code text := '';
  v_expires timestamptz;
  v_id uuid;
begin
  perform public.server_require_administrator(p_company_id);
  -- One generation at a time per company, so two at once cannot both pass the limit.
  perform 1 from public.companies where id = p_company_id for update;
  if (select count(*) from public.server_activation_codes c
      where c.company_id = p_company_id and c.used_at is null and c.revoked_at is null and c.expires_at > now()) >= 10 then
    raise exception 'Ci sono già 10 codici in attesa di utilizzo. Revocane uno prima di crearne un altro.'
      using errcode = 'PT409';
  end if;
  v_bytes := gen_random_bytes(16);
  for i in 0..15 loop
    v_code := v_code || substr(v_alphabet, (get_byte(v_bytes, i) % 32) + 1, 1);
  end loop;
  v_expires := now() + make_interval(mins => least(greatest(coalesce(p_lifetime_minutes, 30), 1), 30));
  insert into public.server_activation_codes (company_id, name, code_sha256, expires_at, created_by)
  values (p_company_id, left(nullif(btrim(p_name), ''), 200), encode(sha256(convert_to(v_code, 'UTF8')), 'hex'),
          v_expires, auth.uid())
  returning id into v_id;
  perform public.server_audit(p_company_id, 'server.code_created', 'server', v_id::text,
                              jsonb_build_object('expires_at', v_expires));
  return jsonb_build_array(jsonb_build_object(
    'code', substr(v_code, 1, 4) || '-' || substr(v_code, 5, 4) || '-' || substr(v_code, 9, 4) || '-' || substr(v_code, 13, 4),
    'expires_at', v_expires));
end
$$;


ALTER FUNCTION public.company_generate_server_activation_code(p_company_id uuid, p_name text, p_lifetime_minutes integer) OWNER TO postgres;

--
-- Name: company_member_rights(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.company_member_rights(p_company_id uuid) RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
declare
  v_all boolean;
begin
  if not public.is_company_member(p_company_id) then
    raise exception 'Accesso negato.' using errcode = '42501';
  end if;
  v_all := public.can_manage_company_users(p_company_id);
  return coalesce((
    select jsonb_agg(public.member_effective_permission(m.company_id, m.user_id, m.role)
                     order by m.active desc, m.created_at, m.user_id)
    from public.company_members m
    where m.company_id = p_company_id and (v_all or m.user_id = auth.uid())), '[]'::jsonb);
end
$$;


ALTER FUNCTION public.company_member_rights(p_company_id uuid) OWNER TO postgres;

--
-- Name: company_member_technician_from_role(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.company_member_technician_from_role() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  if tg_op = 'INSERT' then
    if new.is_technician_set_by is null and new.role = 'technician' then
      new.is_technician := true;
    end if;
  elsif new.active and not old.active then
    new.is_technician_set_by := null;
    new.is_technician := new.role = 'technician';
  elsif new.role is distinct from old.role and new.is_technician_set_by is null then
    new.is_technician := new.role = 'technician';
  end if;
  return new;
end
$$;


ALTER FUNCTION public.company_member_technician_from_role() OWNER TO postgres;

--
-- Name: company_notification_settings_stamp(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.company_notification_settings_stamp() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  if tg_op = 'UPDATE' then
    new.company_id := old.company_id;
  end if;
  if auth.uid() is not null then
    new.updated_by := auth.uid();
    new.updated_at := now();
  end if;
  return new;
end
$$;


ALTER FUNCTION public.company_notification_settings_stamp() OWNER TO postgres;

--
-- Name: company_pending_server_codes(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.company_pending_server_codes(p_company_id uuid) RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  if not coalesce(public.member_feature_allowed(p_company_id, 'servers.manage'), false) then
    raise exception 'Accesso negato.' using errcode = '42501';
  end if;
  return coalesce((
    select jsonb_agg(jsonb_build_object('id', c.id, 'name', c.name, 'expires_at', c.expires_at)
           order by c.created_at, c.id)
    from public.server_activation_codes c
    where c.company_id = p_company_id and c.used_at is null and c.revoked_at is null and c.expires_at > now()),
    '[]'::jsonb);
end
$$;


ALTER FUNCTION public.company_pending_server_codes(p_company_id uuid) OWNER TO postgres;

--
-- Name: company_recovery_email_for(uuid, uuid, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.company_recovery_email_for(p_caller uuid, p_company_id uuid, p_user_id uuid) RETURNS text
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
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


ALTER FUNCTION public.company_recovery_email_for(p_caller uuid, p_company_id uuid, p_user_id uuid) OWNER TO postgres;

--
-- Name: company_revoke_server_code(uuid, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.company_revoke_server_code(p_company_id uuid, p_code_id uuid) RETURNS boolean
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  perform public.server_require_administrator(p_company_id);
  update public.server_activation_codes set revoked_at = now()
  where id = p_code_id and company_id = p_company_id and used_at is null and revoked_at is null and expires_at > now();
  if not found then
    return false;
  end if;
  perform public.server_audit(p_company_id, 'server.code_revoked', 'server', p_code_id::text, '{}');
  return true;
end
$$;


ALTER FUNCTION public.company_revoke_server_code(p_company_id uuid, p_code_id uuid) OWNER TO postgres;

--
-- Name: company_role_of(uuid, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.company_role_of(p_company_id uuid, p_user_id uuid) RETURNS text
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select m.role from public.company_members m
  join public.companies c on c.id = m.company_id
  where m.company_id = p_company_id and m.user_id = p_user_id and m.active and c.active
    and p_user_id = auth.uid() and public.session_device_approved(p_company_id)
$$;


ALTER FUNCTION public.company_role_of(p_company_id uuid, p_user_id uuid) OWNER TO postgres;

--
-- Name: company_selectable_architecture_modes(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.company_selectable_architecture_modes(p_company_id uuid) RETURNS text[]
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select case when (select count(*) from public.server_nodes n
                    where n.company_id = p_company_id and n.status <> 'disabled' and n.disabled_at is null
                      and n.tunnel_up and n.last_heartbeat_at > now() - interval '180 seconds') = 1
              then array['cloud', 'hybrid'] else array['cloud'] end
$$;


ALTER FUNCTION public.company_selectable_architecture_modes(p_company_id uuid) OWNER TO postgres;

--
-- Name: company_server_infrastructure(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.company_server_infrastructure(p_company_id uuid) RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  if not coalesce(public.member_feature_allowed(p_company_id, 'servers.manage'), false) then
    raise exception 'Accesso negato.' using errcode = '42501';
  end if;
  return jsonb_build_object('servers', coalesce((
    select jsonb_agg(jsonb_build_object(
             'id', n.id, 'name', n.name, 'machine_name', n.machine_name, 'operating_system', n.operating_system,
             'local_ip', n.local_ip, 'version', n.version, 'build_number', n.build_number, 'status', n.status,
             'disabled_at', n.disabled_at, 'last_heartbeat_at', n.last_heartbeat_at, 'tunnel_up', n.tunnel_up)
           order by n.created_at, n.id)
    from public.server_nodes n where n.company_id = p_company_id), '[]'::jsonb));
end
$$;


ALTER FUNCTION public.company_server_infrastructure(p_company_id uuid) OWNER TO postgres;

--
-- Name: company_set_architecture_mode(uuid, text); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.company_set_architecture_mode(p_company_id uuid, p_mode text) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
declare
  v_previous text;
begin
  perform public.server_require_administrator(p_company_id);
  perform 1 from public.companies where id = p_company_id for update;
  if p_mode is null or not (p_mode = any (public.company_selectable_architecture_modes(p_company_id))) then
    raise exception 'Modalità non disponibile.' using errcode = '22023';
  end if;
  select active_mode into v_previous from public.company_architecture_entitlements where company_id = p_company_id;
  insert into public.company_architecture_entitlements (company_id, active_mode) values (p_company_id, p_mode)
  on conflict (company_id) do update set active_mode = excluded.active_mode, updated_at = now();
  perform public.server_audit(p_company_id, 'architecture.mode_change', 'company', p_company_id::text,
                              jsonb_build_object('from', v_previous, 'to', p_mode));
  return public.company_architecture_capabilities(p_company_id);
end
$$;


ALTER FUNCTION public.company_set_architecture_mode(p_company_id uuid, p_mode text) OWNER TO postgres;

--
-- Name: company_statistics(uuid, text); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.company_statistics(p_company_id uuid, p_time_zone text) RETURNS jsonb
    LANGUAGE plpgsql STABLE
    SET search_path TO 'public', 'pg_temp'
    AS $$
declare
  v_result jsonb;
begin
  if not coalesce(public.member_feature_allowed(p_company_id, 'statistics.view'), false) then
    raise exception 'Accesso negato.' using errcode = '42501';
  end if;
  if p_time_zone is null then
    raise exception 'Fuso orario non valido.' using errcode = '22023';
  end if;
  begin
    perform now() at time zone p_time_zone;
  exception when invalid_parameter_value then
    raise exception 'Fuso orario non valido.' using errcode = '22023';
  end;

  select jsonb_build_object(
    'interventions', coalesce((
      select jsonb_agg(jsonb_build_object('year', g.y, 'month', g.m, 'technician_user_id', g.t, 'count', g.n,
                                          'worked_hours', g.h, 'minutes', g.mi)
                       order by g.y, g.m, g.t)
      from (
        select extract(year from i.statistics_at at time zone p_time_zone)::integer as y,
               extract(month from i.statistics_at at time zone p_time_zone)::integer as m,
               i.technician_user_id as t,
               count(*)::integer as n,
               coalesce(sum(i.worked_hours), 0) as h,
               coalesce(sum(case
                 when i.worked_hours is null and i.started_at is not null and i.completed_at is not null
                 then greatest(floor(extract(epoch from i.completed_at) / 60)
                               - floor(extract(epoch from i.started_at) / 60), 0)
               end), 0)::bigint as mi
        from public.interventions i
        where i.company_id = p_company_id and i.status in ('awaiting_validation', 'closed')
        group by 1, 2, 3) g), '[]'::jsonb),
    'intervention_years', coalesce((
      select jsonb_agg(y.y order by y.y)
      from (select distinct extract(year from i.statistics_at at time zone p_time_zone)::integer as y
            from public.interventions i where i.company_id = p_company_id) y), '[]'::jsonb),
    'surveys', public.statistics_survey_counts(p_company_id, p_time_zone),
    'assistance', (
      select jsonb_build_object(
               'contracts', count(*)::integer,
               'without_fee', (count(*) filter (where c.assistance_contract_annual_fee is null))::integer,
               'annual_cents', coalesce(sum(round(c.assistance_contract_annual_fee * 100)), 0)::bigint)
      from public.customers c
      where c.company_id = p_company_id and c.active and c.has_assistance_contract))
  into v_result;
  return v_result;
end
$$;


ALTER FUNCTION public.company_statistics(p_company_id uuid, p_time_zone text) OWNER TO postgres;

--
-- Name: company_vault_administrators(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.company_vault_administrators(p_company_id uuid) RETURNS uuid[]
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select coalesce(array_agg(m.user_id), '{}')
  from public.company_members m
  where m.company_id = p_company_id and m.active
    and (case when m.role = 'owner' then public.member_role_defaults(m.role)
              else coalesce((select to_jsonb(p) from public.company_member_permissions p
                             where p.company_id = m.company_id and p.user_id = m.user_id),
                            public.member_role_defaults(m.role)) end) ->> 'vault_access' = 'admin'
$$;


ALTER FUNCTION public.company_vault_administrators(p_company_id uuid) OWNER TO postgres;

--
-- Name: contract_check_editable(uuid, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.contract_check_editable(p_check_id uuid, p_company_id uuid) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select public.member_feature_allowed(p_company_id, 'can_edit_interventions')
     and exists (select 1 from public.contract_checks c where c.id = p_check_id and c.company_id = p_company_id)
$$;


ALTER FUNCTION public.contract_check_editable(p_check_id uuid, p_company_id uuid) OWNER TO postgres;

--
-- Name: contract_check_link_valid(uuid, uuid, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.contract_check_link_valid(p_check_id uuid, p_company_id uuid, p_customer_id uuid) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select public.is_company_member(p_company_id)
     and (p_check_id is null
          or exists (select 1 from public.contract_checks c
                     where c.id = p_check_id and c.company_id = p_company_id
                       and c.customer_id is not distinct from p_customer_id))
$$;


ALTER FUNCTION public.contract_check_link_valid(p_check_id uuid, p_company_id uuid, p_customer_id uuid) OWNER TO postgres;

--
-- Name: contract_checks_guard(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.contract_checks_guard() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $$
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


ALTER FUNCTION public.contract_checks_guard() OWNER TO postgres;

--
-- Name: contract_checks_rules(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.contract_checks_rules() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $$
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


ALTER FUNCTION public.contract_checks_rules() OWNER TO postgres;

--
-- Name: convert_site_survey_to_work_order(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.convert_site_survey_to_work_order(p_survey_id uuid) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
declare
  v_survey public.site_surveys%rowtype;
  v_customer uuid;
  v_work_order uuid;
  v_title text;
begin
  if auth.uid() is null then
    raise exception 'Utente non autenticato.' using errcode = '42501';
  end if;
  select * into v_survey from public.site_surveys where id = p_survey_id;
  if not found or not public.member_feature_allowed(v_survey.company_id, 'can_edit_site_surveys') then
    raise exception 'Sopralluogo non trovato o non modificabile.' using errcode = '42501';
  end if;
  select * into v_survey from public.site_surveys where id = p_survey_id for update;
  if v_survey.converted_work_order_id is not null then
    return jsonb_build_object('work_order_id', v_survey.converted_work_order_id::text);
  end if;

  v_customer := v_survey.customer_id;
  if v_customer is null then
    insert into public.customers (company_id, customer_type, first_name, last_name, company_name, email, phone,
                                  mobile, address, city, province, postal_code, country, notes, created_by)
    values (v_survey.company_id,
            case when btrim(coalesce(v_survey.company_name, '')) <> '' then 'company' else 'private' end,
            nullif(btrim(v_survey.first_name), ''),
            -- A private customer is known by a name: the contact's when no first or last name is set.
            case when btrim(coalesce(v_survey.company_name, '')) = ''
                      and btrim(coalesce(v_survey.first_name, '')) = '' and btrim(coalesce(v_survey.last_name, '')) = ''
                 then btrim(v_survey.contact_name) else nullif(btrim(v_survey.last_name), '') end,
            nullif(btrim(v_survey.company_name), ''), nullif(btrim(v_survey.email), ''),
            nullif(btrim(v_survey.phone), ''), nullif(btrim(v_survey.mobile), ''), nullif(btrim(v_survey.address), ''),
            nullif(btrim(v_survey.city), ''), nullif(btrim(v_survey.province), ''),
            nullif(btrim(v_survey.postal_code), ''), nullif(btrim(v_survey.country), ''),
            nullif(btrim(v_survey.notes), ''), auth.uid())
    returning id into v_customer;
  end if;

  v_title := btrim(split_part(coalesce(v_survey.request, ''), E'\n', 1));
  if v_title = '' then
    v_title := 'Commessa da sopralluogo';
  end if;
  insert into public.work_orders (company_id, customer_id, title, notes, created_by)
  values (v_survey.company_id, v_customer, left(v_title, 1000), nullif(btrim(v_survey.request), ''), auth.uid())
  returning id into v_work_order;

  update public.documents set customer_id = v_customer
  where company_id = v_survey.company_id and site_survey_id = v_survey.id and customer_id is null;

  update public.site_surveys
  set customer_id = v_customer, converted_work_order_id = v_work_order, status = 'converted', updated_at = now()
  where id = v_survey.id;
  return jsonb_build_object('work_order_id', v_work_order::text);
end;
$$;


ALTER FUNCTION public.convert_site_survey_to_work_order(p_survey_id uuid) OWNER TO postgres;

--
-- Name: create_customer_with_rental(jsonb, boolean); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.create_customer_with_rental(p_customer jsonb, p_has_rental boolean DEFAULT false) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
declare
  v_company uuid;
  v_row public.customers;
begin
  if auth.uid() is null then
    raise exception 'Utente non autenticato' using errcode = '42501';
  end if;
  begin
    v_company := (p_customer ->> 'company_id')::uuid;
  exception when invalid_text_representation then
    v_company := null;
  end;
  if v_company is null or not public.member_feature_allowed(v_company, 'can_edit_customers') then
    raise exception 'Permesso negato per la creazione del cliente' using errcode = '42501';
  end if;

  insert into public.customers (
    company_id, customer_type, first_name, last_name, company_name, tax_code, vat_number,
    email, phone, mobile, address, city, province, postal_code, country,
    has_assistance_contract, assistance_contract_type, assistance_contract_start_date,
    assistance_contract_annual_fee, notes, has_data_sim, data_sim_phone, data_sim_pin,
    data_sim_puk, data_sim_serial, created_by)
  values (
    v_company, coalesce(p_customer ->> 'customer_type', 'private'),
    p_customer ->> 'first_name', p_customer ->> 'last_name', p_customer ->> 'company_name',
    p_customer ->> 'tax_code', p_customer ->> 'vat_number', p_customer ->> 'email',
    p_customer ->> 'phone', p_customer ->> 'mobile', p_customer ->> 'address', p_customer ->> 'city',
    p_customer ->> 'province', p_customer ->> 'postal_code', p_customer ->> 'country',
    coalesce((p_customer ->> 'has_assistance_contract')::boolean, false),
    p_customer ->> 'assistance_contract_type',
    (p_customer ->> 'assistance_contract_start_date')::date,
    (p_customer ->> 'assistance_contract_annual_fee')::numeric,
    p_customer ->> 'notes',
    coalesce((p_customer ->> 'has_data_sim')::boolean, false),
    p_customer ->> 'data_sim_phone', p_customer ->> 'data_sim_pin',
    p_customer ->> 'data_sim_puk', p_customer ->> 'data_sim_serial',
    auth.uid())
  returning * into v_row;

  if coalesce(p_has_rental, false) then
    insert into public.rental_contracts (company_id, customer_id, contract_year, title, status, created_by)
    values (v_company, v_row.id, extract(year from now())::integer, 'Contratto di noleggio', 'active', auth.uid());
  end if;
  return to_jsonb(v_row) - 'data_sim_pin' - 'data_sim_puk';
end
$$;


ALTER FUNCTION public.create_customer_with_rental(p_customer jsonb, p_has_rental boolean) OWNER TO postgres;

--
-- Name: current_member_permission(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.current_member_permission(p_company_id uuid) RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  if not public.session_device_approved(p_company_id) then
    return null;
  end if;
  return public.member_own_permission(p_company_id);
end
$$;


ALTER FUNCTION public.current_member_permission(p_company_id uuid) OWNER TO postgres;

--
-- Name: customer_data_sim(uuid, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.customer_data_sim(p_company_id uuid, p_customer_id uuid) RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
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


ALTER FUNCTION public.customer_data_sim(p_company_id uuid, p_customer_id uuid) OWNER TO postgres;

--
-- Name: customer_document_counts(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.customer_document_counts(p_company_id uuid) RETURNS TABLE(customer_id uuid, customer_type text, first_name text, last_name text, company_name text, document_count integer)
    LANGUAGE sql STABLE
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select c.id, c.customer_type, c.first_name, c.last_name, c.company_name, count(*)::integer
  from public.documents d
  join public.customers c on c.id = d.customer_id and c.company_id = d.company_id
  where d.company_id = p_company_id and d.document_area = 'customer' and d.active and c.active
  group by c.id, c.customer_type, c.first_name, c.last_name, c.company_name
$$;


ALTER FUNCTION public.customer_document_counts(p_company_id uuid) OWNER TO postgres;

--
-- Name: customer_in_company(uuid, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.customer_in_company(p_customer_id uuid, p_company_id uuid) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select public.is_company_member(p_company_id)
     and exists (select 1 from public.customers c where c.id = p_customer_id and c.company_id = p_company_id)
$$;


ALTER FUNCTION public.customer_in_company(p_customer_id uuid, p_company_id uuid) OWNER TO postgres;

--
-- Name: customer_ticketing_status(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.customer_ticketing_status(p_company_id uuid) RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  if not public.has_company_role(p_company_id, array['owner', 'admin']) then
    raise exception 'Permesso negato' using errcode = '42501';
  end if;
  return (
    select coalesce(jsonb_object_agg(s.customer_id, s.status), '{}'::jsonb)
    from (
      select a.customer_id,
             case when bool_or(a.status = 'active') then 'active' else 'invited' end as status
      from public.self_ticketing_accounts a
      where a.company_id = p_company_id
        and (a.status = 'active' or (a.status = 'invited' and a.reserved_until >= now()))
      group by a.customer_id) s);
end
$$;


ALTER FUNCTION public.customer_ticketing_status(p_company_id uuid) OWNER TO postgres;

--
-- Name: customers_keep_owner(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.customers_keep_owner() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  new.company_id := old.company_id;
  new.created_by := old.created_by;
  new.created_at := old.created_at;
  new.updated_at := now();
  return new;
end
$$;


ALTER FUNCTION public.customers_keep_owner() OWNER TO postgres;

--
-- Name: customers_set_author(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.customers_set_author() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  if auth.uid() is not null then
    new.created_by := auth.uid();
    new.created_at := now();
    new.updated_at := now();
  end if;
  return new;
end
$$;


ALTER FUNCTION public.customers_set_author() OWNER TO postgres;

--
-- Name: customers_validate_row(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.customers_validate_row() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  if new.company_id is null or new.customer_type is null or new.has_assistance_contract is null
     or new.has_data_sim is null or new.active is null or new.created_at is null or new.updated_at is null then
    raise exception 'Dati del cliente incompleti.' using errcode = '23502';
  end if;
  if new.assistance_contract_annual_fee is not null
     and new.assistance_contract_annual_fee not between 0 and 9999999999.99 then
    raise exception 'Canone annuo del contratto di assistenza non valido.' using errcode = '23514';
  end if;
  return new;
end
$$;


ALTER FUNCTION public.customers_validate_row() OWNER TO postgres;

--
-- Name: delete_customers_permanently(uuid, uuid[]); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.delete_customers_permanently(p_company_id uuid, p_customer_ids uuid[]) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
declare
  v_id uuid;
  v_deleted jsonb := '[]'::jsonb;
  v_deactivated jsonb := '[]'::jsonb;
begin
  if not public.has_company_role(p_company_id, array['owner', 'admin']) then
    raise exception 'Solo titolari e amministratori possono eliminare clienti' using errcode = '42501';
  end if;
  for v_id in
    select c.id from public.customers c
    where c.company_id = p_company_id and c.id = any (coalesce(p_customer_ids, '{}'))
  loop
    begin
      delete from public.customers where id = v_id;
      v_deleted := v_deleted || to_jsonb(v_id::text);
    exception when foreign_key_violation or restrict_violation then
      update public.customers set active = false where id = v_id;
      v_deactivated := v_deactivated || to_jsonb(v_id::text);
    end;
  end loop;
  return jsonb_build_object('deleted', v_deleted, 'deactivated', v_deactivated);
end
$$;


ALTER FUNCTION public.delete_customers_permanently(p_company_id uuid, p_customer_ids uuid[]) OWNER TO postgres;

--
-- Name: developer_activate_support_access(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.developer_activate_support_access(p_request_id uuid) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
declare
  v_row public.support_requests;
begin
  perform public.require_platform_developer();
  select * into v_row from public.support_requests where id = p_request_id for update;
  if not found or v_row.status <> 'pending' or public.support_request_lapsed(v_row) then
    raise exception 'Solo una richiesta in attesa può essere accettata.' using errcode = '22023';
  end if;
  update public.support_requests
  set status = 'active', approved_by = auth.uid(), approved_at = now(),
      expires_at = now() + make_interval(mins => requested_duration_minutes)
  where id = v_row.id returning * into v_row;
  perform public.support_platform_log('support_access_accepted', 'Accesso assistenza accettato.', v_row.id,
                                      jsonb_build_object('scopes', to_jsonb(v_row.scopes)));
  perform public.support_audit(v_row.company_id, 'support.accept', v_row.id, null,
                               jsonb_build_object('expires_at', v_row.expires_at));
  return public.support_request_json(v_row);
end
$$;


ALTER FUNCTION public.developer_activate_support_access(p_request_id uuid) OWNER TO postgres;

--
-- Name: developer_delete_server(uuid, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.developer_delete_server(p_company_id uuid, p_server_id uuid) RETURNS boolean
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  perform public.require_platform_developer();
  delete from public.server_nodes where id = p_server_id and company_id = p_company_id;
  if not found then
    raise exception 'Server non trovato per questa azienda.' using errcode = 'PT404';
  end if;
  perform public.operator_platform_log('server_deleted', 'servers', 'Server eliminato dalla console.',
    jsonb_build_object('server_id', p_server_id, 'company_id', p_company_id));
  perform public.server_audit(p_company_id, 'server.deleted', 'server', p_server_id::text,
    jsonb_build_object('by', 'platform_operator'));
  return true;
end
$$;


ALTER FUNCTION public.developer_delete_server(p_company_id uuid, p_server_id uuid) OWNER TO postgres;

--
-- Name: developer_platform_diagnostics(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.developer_platform_diagnostics() RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $_$
declare
  v_answer jsonb;
  v_releases bigint := 0;
  v_latest text;
  v_documents record;
begin
  perform public.require_platform_developer();
  if to_regclass('public.app_releases') is not null then
    execute 'select count(*) from public.app_releases where active' into v_releases;
  end if;
  -- The platform's own migrations: the local stand-in's ("local/…") sort after every number.
  select m.name into v_latest from local.schema_migrations m where m.name !~ '^local/' order by m.name desc limit 1;
  select b.id, b.public, b.file_size_limit into v_documents from storage.buckets b where b.id = 'quillane-documents';
  v_answer := jsonb_build_object(
    'database', 'operational',
    'server_time', now(),
    'public_tables', (select count(*) from pg_tables t where t.schemaname = 'public'),
    'active_support_sessions', (select count(*) from public.support_requests r
                                where r.status = 'active' and r.expires_at > now()),
    'pending_support_requests', (select count(*) from public.support_requests r where r.status = 'pending'),
    'active_releases', v_releases,
    'active_platform_developers', (select count(*) from public.platform_developers),
    'tenant_data_exposed', exists (
      select 1 from pg_class c
      join pg_namespace n on n.oid = c.relnamespace and n.nspname = 'public'
      join pg_attribute a on a.attrelid = c.oid and a.attname = 'company_id' and not a.attisdropped
      where c.relkind in ('r', 'p')
        and (not c.relrowsecurity
             or exists (select 1 from pg_policies p
                        where p.schemaname = 'public' and p.tablename = c.relname
                          and p.roles && array['anon', 'public']::name[]))),
    'storage_status', case when to_regclass('storage.objects') is not null then 'operational' else 'unavailable' end,
    'storage_documents_bucket', v_documents.id is not null,
    'storage_documents_bucket_name', 'quillane-documents',
    'storage_documents_public', coalesce(v_documents.public, false),
    'storage_branding_bucket', exists (select 1 from storage.buckets b where b.id = 'company-branding'),
    'storage_documents_limit_bytes', coalesce(v_documents.file_size_limit, 0),
    'storage_policy_count', (select count(*) from pg_policies p where p.schemaname = 'storage' and p.tablename = 'objects'),
    'migration_count', (select count(*) from local.schema_migrations),
    'latest_migration_version', coalesce(substring(v_latest from '^([0-9]+)'), ''),
    'latest_migration_name', coalesce(regexp_replace(v_latest, '^[0-9]+_|\.sql$', '', 'g'), ''));
  return v_answer;
end
$_$;


ALTER FUNCTION public.developer_platform_diagnostics() OWNER TO postgres;

--
-- Name: developer_platform_logs(integer); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.developer_platform_logs(p_limit integer) RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  perform public.require_platform_developer();
  return (select coalesce(jsonb_agg(to_jsonb(l) order by l.created_at desc, l.id), '[]'::jsonb)
          from (select * from public.platform_logs
                order by created_at desc, id limit least(greatest(coalesce(p_limit, 100), 1), 500)) l);
end
$$;


ALTER FUNCTION public.developer_platform_logs(p_limit integer) OWNER TO postgres;

--
-- Name: developer_revoke_support_access(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.developer_revoke_support_access(p_request_id uuid) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
declare
  v_row public.support_requests;
begin
  perform public.require_platform_developer();
  select * into v_row from public.support_requests where id = p_request_id for update;
  if not found or v_row.status = 'revoked' then
    raise exception 'La richiesta non è revocabile.' using errcode = '22023';
  end if;
  update public.support_requests
  set status = 'revoked', revoked_at = now(), revoked_by = auth.uid()
  where id = v_row.id returning * into v_row;
  perform public.support_platform_log('support_access_revoked', 'Accesso assistenza revocato.', v_row.id, '{}'::jsonb);
  perform public.support_audit(v_row.company_id, 'support.revoke', v_row.id, null, '{}'::jsonb);
  return public.support_request_json(v_row);
end
$$;


ALTER FUNCTION public.developer_revoke_support_access(p_request_id uuid) OWNER TO postgres;

--
-- Name: developer_server_nodes(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.developer_server_nodes() RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  perform public.require_platform_developer();
  return coalesce((
    select jsonb_agg(jsonb_build_object(
             'id', n.id, 'name', n.name, 'company_id', n.company_id, 'company_name', c.name,
             'status', n.status, 'disabled_at', n.disabled_at, 'last_heartbeat_at', n.last_heartbeat_at,
             'version', n.version, 'build_number', n.build_number, 'machine_name', n.machine_name,
             'operating_system', n.operating_system, 'local_ip', n.local_ip)
           order by n.created_at desc, n.id)
    from public.server_nodes n left join public.companies c on c.id = n.company_id), '[]'::jsonb);
end
$$;


ALTER FUNCTION public.developer_server_nodes() OWNER TO postgres;

--
-- Name: developer_support_diagnostics(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.developer_support_diagnostics(p_request_id uuid) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
declare
  v_row public.support_requests;
  v_answer jsonb;
begin
  v_row := public.support_request_readable(p_request_id, null);
  v_answer := jsonb_build_object(
    'authorized_scopes', to_jsonb(v_row.scopes),
    'remaining_seconds', greatest(0, floor(extract(epoch from v_row.expires_at - now())))::bigint);
  if 'diagnostics' = any (v_row.scopes) then
    v_answer := v_answer || jsonb_build_object(
      'active_members', (select count(*) from public.company_members m where m.company_id = v_row.company_id and m.active),
      'customers', (select count(*) from public.customers c where c.company_id = v_row.company_id),
      'systems', (select count(*) from public.systems s where s.company_id = v_row.company_id),
      'interventions', (select count(*) from public.interventions i where i.company_id = v_row.company_id),
      'open_interventions', (select count(*) from public.interventions i
                             where i.company_id = v_row.company_id and i.completed_at is null),
      'documents', (select count(*) from public.documents d where d.company_id = v_row.company_id));
  end if;
  perform public.support_platform_log('support_scope_read', 'Lettura diagnostica assistenza.', v_row.id,
                                      jsonb_build_object('scope', 'diagnostics'));
  perform public.support_audit(v_row.company_id, 'support.read', v_row.id, 'diagnostics',
                               jsonb_build_object('scope', 'diagnostics'));
  return v_answer;
end
$$;


ALTER FUNCTION public.developer_support_diagnostics(p_request_id uuid) OWNER TO postgres;

--
-- Name: developer_support_requests(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.developer_support_requests() RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  perform public.require_platform_developer();
  return public.support_requests_listed(null, 200);
end
$$;


ALTER FUNCTION public.developer_support_requests() OWNER TO postgres;

--
-- Name: developer_support_scope_data(uuid, text, integer, integer); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.developer_support_scope_data(p_request_id uuid, p_scope text, p_limit integer, p_offset integer) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
declare
  v_row public.support_requests;
  v_limit integer := least(greatest(coalesce(p_limit, 50), 1), 50);
  v_offset integer := greatest(coalesce(p_offset, 0), 0);
  v_rows jsonb;
begin
  if p_scope is null or p_scope not in ('customers', 'systems', 'interventions', 'documents') then
    perform public.require_platform_developer();
    raise exception 'Area dati non valida.' using errcode = '22023';
  end if;
  v_row := public.support_request_readable(p_request_id, p_scope);
  if p_scope = 'customers' then
    select coalesce(jsonb_agg(to_jsonb(x) order by x.created_at desc, x.id), '[]'::jsonb) into v_rows
    from (select c.id, c.customer_type, c.first_name, c.last_name, c.company_name, c.city, c.province, c.active,
                 c.created_at, c.updated_at
          from public.customers c where c.company_id = v_row.company_id
          order by c.created_at desc, c.id limit v_limit offset v_offset) x;
  elsif p_scope = 'systems' then
    select coalesce(jsonb_agg(to_jsonb(x) order by x.created_at desc, x.id), '[]'::jsonb) into v_rows
    from (select s.id, s.customer_id, s.site_id, s.system_type, s.name, s.brand, s.model, s.serial_number, s.active,
                 s.created_at
          from public.systems s where s.company_id = v_row.company_id
          order by s.created_at desc, s.id limit v_limit offset v_offset) x;
  elsif p_scope = 'interventions' then
    select coalesce(jsonb_agg(to_jsonb(x) order by x.created_at desc, x.id), '[]'::jsonb) into v_rows
    from (select i.id, i.customer_id, i.site_id, i.system_id, i.status, i.scheduled_at, i.started_at, i.completed_at,
                 i.description, i.work_performed, i.outcome, i.under_warranty, i.created_at, i.updated_at
          from public.interventions i where i.company_id = v_row.company_id
          order by i.created_at desc, i.id limit v_limit offset v_offset) x;
  else
    select coalesce(jsonb_agg(to_jsonb(x) order by x.created_at desc, x.id), '[]'::jsonb) into v_rows
    from (select d.id, d.customer_id, d.system_id, d.intervention_id, d.title, d.category, d.document_area,
                 d.document_date, d.file_name, d.mime_type, d.file_size, d.source_type, d.page_count, d.created_at,
                 d.updated_at
          from public.documents d where d.company_id = v_row.company_id
          order by d.created_at desc, d.id limit v_limit offset v_offset) x;
  end if;
  perform public.support_platform_log('support_scope_read', 'Lettura area assistenza.', v_row.id,
                                      jsonb_build_object('scope', p_scope, 'rows', jsonb_array_length(v_rows)));
  perform public.support_audit(v_row.company_id, 'support.read', v_row.id, p_scope,
                               jsonb_build_object('scope', p_scope, 'rows', jsonb_array_length(v_rows)));
  return jsonb_build_object('scope', p_scope, 'limit', v_limit, 'offset', v_offset, 'rows', v_rows);
end
$$;


ALTER FUNCTION public.developer_support_scope_data(p_request_id uuid, p_scope text, p_limit integer, p_offset integer) OWNER TO postgres;

--
-- Name: developer_write_platform_log(text, text, text, text, jsonb, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.developer_write_platform_log(p_event_type text, p_severity text, p_source text, p_message text, p_metadata jsonb, p_support_request_id uuid) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  perform public.require_platform_developer();
  if p_event_type is null or char_length(p_event_type) not between 1 and 100
     or p_source is null or char_length(p_source) not between 1 and 100
     or char_length(coalesce(p_message, '')) > 2000 then
    raise exception 'Voce di log non valida.' using errcode = '22023';
  end if;
  if p_severity is null or p_severity not in ('critical', 'error', 'warning', 'debug', 'info') then
    raise exception 'Gravità non valida.' using errcode = '22023';
  end if;
  if p_metadata is not null and (jsonb_typeof(p_metadata) <> 'object' or octet_length(p_metadata::text) > 65536) then
    raise exception 'Metadati non validi.' using errcode = '22023';
  end if;
  if p_support_request_id is not null
     and not exists (select 1 from public.support_requests r where r.id = p_support_request_id) then
    raise exception 'Richiesta di assistenza sconosciuta.' using errcode = '22023';
  end if;
  insert into public.platform_logs (event_type, severity, source, message, metadata, actor_user_id, support_request_id)
  values (p_event_type, p_severity, p_source, coalesce(p_message, ''), coalesce(p_metadata, '{}'::jsonb), auth.uid(),
          p_support_request_id);
end
$$;


ALTER FUNCTION public.developer_write_platform_log(p_event_type text, p_severity text, p_source text, p_message text, p_metadata jsonb, p_support_request_id uuid) OWNER TO postgres;

--
-- Name: device_in_company(uuid, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.device_in_company(p_device_id uuid, p_company_id uuid) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select public.is_company_member(p_company_id)
     and exists (select 1 from public.devices d where d.id = p_device_id and d.company_id = p_company_id)
$$;


ALTER FUNCTION public.device_in_company(p_device_id uuid, p_company_id uuid) OWNER TO postgres;

--
-- Name: device_on_system(uuid, uuid, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.device_on_system(p_device_id uuid, p_system_id uuid, p_company_id uuid) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select public.is_company_member(p_company_id)
     and exists (select 1 from public.devices d
                 where d.id = p_device_id and d.system_id = p_system_id and d.company_id = p_company_id)
$$;


ALTER FUNCTION public.device_on_system(p_device_id uuid, p_system_id uuid, p_company_id uuid) OWNER TO postgres;

--
-- Name: devices_keep_owner(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.devices_keep_owner() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  new.company_id := old.company_id;
  new.system_id := old.system_id;
  new.created_by := old.created_by;
  new.created_at := old.created_at;
  new.customer_id := coalesce((select s.customer_id from public.systems s where s.id = old.system_id),
                              old.customer_id);
  return new;
end
$$;


ALTER FUNCTION public.devices_keep_owner() OWNER TO postgres;

--
-- Name: document_category_writer(uuid, text); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.document_category_writer(p_company_id uuid, p_category text) RETURNS boolean
    LANGUAGE sql STABLE
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select exists (select 1 from public.document_write_rules r
                 where r.category = p_category and public.member_feature_allowed(p_company_id, r.edit_right))
$$;


ALTER FUNCTION public.document_category_writer(p_company_id uuid, p_category text) OWNER TO postgres;

--
-- Name: document_object_claimable(uuid, text); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.document_object_claimable(p_company_id uuid, p_path text) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select public.is_company_member(p_company_id)
     and public.document_object_company(p_path) = p_company_id
     and exists (select 1 from storage.objects o
                 where o.bucket_id = 'quillane-documents' and o.name = p_path and o.owner = auth.uid())
     and not exists (select 1 from public.documents d where d.storage_path = p_path)
$$;


ALTER FUNCTION public.document_object_claimable(p_company_id uuid, p_path text) OWNER TO postgres;

--
-- Name: document_object_company(text); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.document_object_company(p_name text) RETURNS uuid
    LANGUAGE sql IMMUTABLE
    AS $_$
  select case
    when (storage.foldername(p_name))[1] ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
      then ((storage.foldername(p_name))[1])::uuid
    when (storage.foldername(p_name))[1] = 'local'
         and (storage.foldername(p_name))[2] ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
      then ((storage.foldername(p_name))[2])::uuid
  end
$_$;


ALTER FUNCTION public.document_object_company(p_name text) OWNER TO postgres;

--
-- Name: document_object_row_editable(text); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.document_object_row_editable(p_path text) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select exists (select 1 from public.documents d
                 where d.storage_path = p_path
                   and d.company_id = public.document_object_company(p_path)
                   and d.category = 'controllo_tecnico'
                   and public.member_feature_allowed(d.company_id, 'can_edit_interventions'))
$$;


ALTER FUNCTION public.document_object_row_editable(p_path text) OWNER TO postgres;

--
-- Name: document_object_unclaimed(text); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.document_object_unclaimed(p_path text) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select public.is_company_member(public.document_object_company(p_path))
     and not exists (select 1 from public.documents d where d.storage_path = p_path)
$$;


ALTER FUNCTION public.document_object_unclaimed(p_path text) OWNER TO postgres;

--
-- Name: document_record_path_editable(uuid, text); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.document_record_path_editable(p_company_id uuid, p_path text) RETURNS boolean
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $_$
declare
  v_rule record;
  v_record text;
  v_allowed boolean;
begin
  if p_company_id is null or p_path is null or left(p_path, 37) <> p_company_id::text || '/'
     or not public.is_company_member(p_company_id) then
    return false;
  end if;
  for v_rule in select * from public.document_link_rules where record_path is not null loop
    v_record := substring(substr(p_path, 38) from v_rule.record_path);
    if v_record ~* '^[0-9a-f]{8}-([0-9a-f]{4}-){3}[0-9a-f]{12}$' then
      execute format('select %s($1, $2)', v_rule.edit_function) into v_allowed using v_record::uuid, p_company_id;
      if coalesce(v_allowed, false) then
        return true;
      end if;
    end if;
  end loop;
  return false;
end
$_$;


ALTER FUNCTION public.document_record_path_editable(p_company_id uuid, p_path text) OWNER TO postgres;

--
-- Name: document_record_path_named(text); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.document_record_path_named(p_path text) RETURNS boolean
    LANGUAGE sql STABLE
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select exists (select 1 from public.document_link_rules r
                 where r.record_path is not null and substr(p_path, 38) ~ r.record_path)
$$;


ALTER FUNCTION public.document_record_path_named(p_path text) OWNER TO postgres;

--
-- Name: document_references_valid(uuid, uuid, uuid, uuid, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.document_references_valid(p_company_id uuid, p_customer_id uuid, p_system_id uuid, p_intervention_id uuid, p_site_id uuid) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select public.is_company_member(p_company_id)
     and (p_customer_id is null or exists (select 1 from public.customers c
                                           where c.id = p_customer_id and c.company_id = p_company_id))
     and (p_system_id is null or exists (select 1 from public.systems s
                                         where s.id = p_system_id and s.company_id = p_company_id))
     and (p_intervention_id is null or exists (select 1 from public.interventions i
                                               where i.id = p_intervention_id and i.company_id = p_company_id))
     and (p_site_id is null or public.site_in_company(p_site_id, p_company_id))
$$;


ALTER FUNCTION public.document_references_valid(p_company_id uuid, p_customer_id uuid, p_system_id uuid, p_intervention_id uuid, p_site_id uuid) OWNER TO postgres;

--
-- Name: document_row_editable(uuid, text); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.document_row_editable(p_company_id uuid, p_category text) RETURNS boolean
    LANGUAGE sql STABLE
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select public.member_feature_allowed(p_company_id, 'can_edit_documents')
      or (p_category = 'controllo_tecnico' and public.member_feature_allowed(p_company_id, 'can_edit_interventions'))
$$;


ALTER FUNCTION public.document_row_editable(p_company_id uuid, p_category text) OWNER TO postgres;

--
-- Name: document_write_allowed(uuid, text); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.document_write_allowed(p_company_id uuid, p_category text) RETURNS boolean
    LANGUAGE sql STABLE
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select public.member_feature_allowed(p_company_id, 'can_edit_documents')
      or exists (select 1 from public.document_write_rules r
                 where (p_category is null or r.category = p_category)
                   and public.member_feature_allowed(p_company_id, r.edit_right))
$$;


ALTER FUNCTION public.document_write_allowed(p_company_id uuid, p_category text) OWNER TO postgres;

--
-- Name: documents_check_report_note(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.documents_check_report_note() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  if current_user = 'authenticated' and auth.uid() is not null and old.category = 'controllo_tecnico' then
    perform set_config('morvane.check_report_row', jsonb_build_object('id', old.id, 'row', to_jsonb(new))::text, true);
  end if;
  return new;
end;
$$;


ALTER FUNCTION public.documents_check_report_note() OWNER TO postgres;

--
-- Name: documents_guard(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.documents_guard() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $$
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


ALTER FUNCTION public.documents_guard() OWNER TO postgres;

--
-- Name: documents_links(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.documents_links() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $_$
declare
  v_rule record;
  v_new jsonb := to_jsonb(new);
  v_old jsonb;
  v_links jsonb := '{}';
  v_value text;
  v_valid boolean;
begin
  if current_user <> 'authenticated' or auth.uid() is null then
    return new;
  end if;
  if tg_op = 'UPDATE' then
    v_old := to_jsonb(old);
    for v_rule in select * from public.document_link_rules order by link_column loop
      v_links := v_links || jsonb_build_object(v_rule.link_column, v_new -> v_rule.link_column);
      if v_rule.author_only and (v_new ->> v_rule.link_column) is distinct from (v_old ->> v_rule.link_column)
         and old.created_by is distinct from auth.uid() then
        raise exception '%', v_rule.author_message using errcode = '42501';
      end if;
    end loop;
    if not public.member_feature_allowed(old.company_id, 'can_edit_documents') then
      new := jsonb_populate_record(old, v_links || jsonb_build_object('updated_at', new.updated_at));
      v_new := to_jsonb(new);
    end if;
  end if;
  for v_rule in select * from public.document_link_rules order by link_column loop
    v_value := v_new ->> v_rule.link_column;
    if v_value is null
       or (tg_op = 'UPDATE' and v_value is not distinct from (v_old ->> v_rule.link_column)
           and new.customer_id is not distinct from old.customer_id) then
      continue;
    end if;
    execute format('select %s($1, $2, $3)', v_rule.check_function) into v_valid
      using v_value::uuid, new.company_id, new.customer_id;
    if not coalesce(v_valid, false) then
      raise exception '%', v_rule.invalid_message using errcode = '42501';
    end if;
  end loop;
  return new;
end;
$_$;


ALTER FUNCTION public.documents_links() OWNER TO postgres;

--
-- Name: documents_record_report_columns(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.documents_record_report_columns() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $$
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


ALTER FUNCTION public.documents_record_report_columns() OWNER TO postgres;

--
-- Name: documents_storage_path(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.documents_storage_path() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  if current_user <> 'authenticated' or auth.uid() is null then
    return new;
  end if;
  if tg_op = 'UPDATE' then
    if new.storage_path is not distinct from old.storage_path
       or public.document_record_path_editable(new.company_id, new.storage_path) then
      return new;
    end if;
    raise exception 'Il percorso del file di un documento non si modifica.' using errcode = '42501';
  end if;
  if new.storage_path like 'hybrid/%' then
    new.storage_path := 'hybrid/' || new.id::text;
    return new;
  end if;
  if public.document_record_path_editable(new.company_id, new.storage_path)
     or public.document_object_claimable(new.company_id, new.storage_path) then
    return new;
  end if;
  raise exception 'Il file indicato non appartiene a questo documento.' using errcode = '42501';
end;
$$;


ALTER FUNCTION public.documents_storage_path() OWNER TO postgres;

--
-- Name: email_address_valid(text); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.email_address_valid(p_email text) RETURNS boolean
    LANGUAGE sql IMMUTABLE
    SET search_path TO 'pg_catalog'
    AS $_$
  select p_email is not null and octet_length(p_email) <= 255
     and p_email ~ '^[^@]+@[^@]+\.[^@]+$'
     and p_email !~ '[\x01-\x20\x7f-\xa0\xad\u1680\u180e\u2000-\u200f\u2028-\u202f\u205f-\u2064\u2066-\u206f\u3000\ufeff]'
$_$;


ALTER FUNCTION public.email_address_valid(p_email text) OWNER TO postgres;

--
-- Name: finalize_company_onboarding(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.finalize_company_onboarding() RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
declare
  v_uid uuid := auth.uid();
  v_user auth.users%rowtype;
  v_meta jsonb;
  v_company_id uuid;
  v_name text;
begin
  if v_uid is null then
    raise exception 'Utente non autenticato' using errcode = '42501';
  end if;
  -- The user's row lock serialises two sign-ins racing to create the company.
  select * into v_user from auth.users where id = v_uid for update;
  if not found then
    raise exception 'Utente non autenticato' using errcode = '42501';
  end if;

  select o.company_id into v_company_id from public.company_onboardings o where o.user_id = v_uid;
  if found then
    return jsonb_build_object('company_id', v_company_id);
  end if;

  v_meta := coalesce(v_user.raw_user_meta_data, '{}'::jsonb);
  if v_meta -> 'onboarding_self_signup' is distinct from 'true'::jsonb then
    raise exception 'Nessuna registrazione azienda in sospeso.' using errcode = 'P0001';
  end if;
  v_name := btrim(coalesce(v_meta ->> 'company_name', ''));
  if v_name = '' then
    raise exception 'Nome azienda mancante.' using errcode = '22023';
  end if;

  insert into public.companies (name, vat_number, tax_code, email)
  values (v_name,
          nullif(btrim(coalesce(v_meta ->> 'vat_number', '')), ''),
          nullif(btrim(coalesce(v_meta ->> 'tax_code', '')), ''),
          v_user.email)
  returning id into v_company_id;

  insert into public.company_members (company_id, user_id, role, active, first_name, last_name, email)
  values (v_company_id, v_uid, 'owner', true,
          nullif(btrim(coalesce(v_meta ->> 'first_name', '')), ''),
          nullif(btrim(coalesce(v_meta ->> 'last_name', '')), ''),
          v_user.email);

  insert into public.company_onboardings (user_id, company_id) values (v_uid, v_company_id);
  return jsonb_build_object('company_id', v_company_id);
end
$$;


ALTER FUNCTION public.finalize_company_onboarding() OWNER TO postgres;

--
-- Name: get_company_system_usage(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.get_company_system_usage(p_company_id uuid) RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $_$
declare
  v_counts jsonb := '{}';
  v_key text;
  v_table text;
  v_count bigint;
  v_bytes bigint := 0;
  v_table_bytes bigint;
  v_storage bigint;
begin
  if p_company_id is null or not public.has_company_role(p_company_id, array['owner', 'admin']) then
    raise exception 'Accesso non consentito.' using errcode = '42501';
  end if;

  for v_key, v_table in
    select * from (values ('customers', 'customers'), ('systems', 'systems'),
                          ('interventions', 'interventions'), ('documents', 'documents')) as t (k, n)
  loop
    v_count := 0;
    if to_regclass(format('public.%I', v_table)) is not null
       and exists (select 1 from information_schema.columns c
                   where c.table_schema = 'public' and c.table_name = v_table and c.column_name = 'company_id') then
      execute format('select count(*) from public.%I where company_id = $1', v_table) into v_count using p_company_id;
    end if;
    v_counts := v_counts || jsonb_build_object(v_key, v_count);
  end loop;

  -- Every public table that carries a company_id adds the stored size of the company's rows.
  for v_table in
    select c.table_name from information_schema.columns c
    join information_schema.tables t on t.table_schema = c.table_schema and t.table_name = c.table_name
    where c.table_schema = 'public' and c.column_name = 'company_id' and t.table_type = 'BASE TABLE'
      and c.udt_name in ('uuid', 'text')
  loop
    execute format('select coalesce(sum(pg_column_size(x.*)), 0) from public.%I x where x.company_id::text = $1', v_table)
      into v_table_bytes using p_company_id::text;
    v_bytes := v_bytes + v_table_bytes;
  end loop;
  v_bytes := v_bytes + coalesce((select pg_column_size(c.*) from public.companies c where c.id = p_company_id), 0);

  -- Files belong to the company when they lie in its own folder, the first of their path (as
  -- the storage policies decide): a folder of that name deeper down is another company's.
  select coalesce(sum(case when o.metadata ->> 'size' ~ '^[0-9]+$' then (o.metadata ->> 'size')::bigint else 0 end), 0)
    into v_storage
  from storage.objects o
  where o.path_tokens[1] = p_company_id::text and array_length(o.path_tokens, 1) > 1;

  return v_counts || jsonb_build_object(
    'company_id', p_company_id,
    'users', (select count(*) from public.company_members m where m.company_id = p_company_id and m.active),
    'audit_events', (select count(*) from public.audit_events e where e.company_id = p_company_id),
    'storage_bytes', v_storage,
    'database_bytes_estimate', v_bytes,
    'generated_at', now());
end;
$_$;


ALTER FUNCTION public.get_company_system_usage(p_company_id uuid) OWNER TO postgres;

--
-- Name: has_company_role(uuid, text[]); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.has_company_role(p_company_id uuid, p_roles text[]) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select exists (
    select 1 from public.company_members m
    join public.companies c on c.id = m.company_id
    where m.company_id = p_company_id and m.user_id = auth.uid() and m.active and c.active
      and m.role = any (p_roles))
    and public.session_device_approved(p_company_id)
$$;


ALTER FUNCTION public.has_company_role(p_company_id uuid, p_roles text[]) OWNER TO postgres;

--
-- Name: intervention_assignment_push(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.intervention_assignment_push() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  if new.technician_user_id is not null
     and (tg_op = 'INSERT' or new.technician_user_id is distinct from old.technician_user_id) then
    perform public.queue_company_activity(new.company_id, array[new.technician_user_id], 'interventions', new.id);
  end if;
  return null;
end
$$;


ALTER FUNCTION public.intervention_assignment_push() OWNER TO postgres;

--
-- Name: intervention_references_valid(uuid, uuid, uuid, uuid, uuid, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.intervention_references_valid(p_company_id uuid, p_customer_id uuid, p_system_id uuid, p_site_id uuid, p_technician uuid, p_old_technician uuid) RETURNS boolean
    LANGUAGE sql STABLE
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select p_customer_id is not null
     and public.customer_in_company(p_customer_id, p_company_id)
     and (p_system_id is null or public.system_in_company(p_system_id, p_customer_id, p_company_id))
     and (p_site_id is null or public.site_in_company(p_site_id, p_company_id))
     and (p_technician is null or p_technician is not distinct from p_old_technician
          or public.user_active_in_company(p_technician, p_company_id))
$$;


ALTER FUNCTION public.intervention_references_valid(p_company_id uuid, p_customer_id uuid, p_system_id uuid, p_site_id uuid, p_technician uuid, p_old_technician uuid) OWNER TO postgres;

--
-- Name: intervention_technician(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.intervention_technician(p_id uuid) RETURNS uuid
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select i.technician_user_id from public.interventions i
  where i.id = p_id and public.is_company_member(i.company_id)
$$;


ALTER FUNCTION public.intervention_technician(p_id uuid) OWNER TO postgres;

--
-- Name: interventions_completion_rules(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.interventions_completion_rules() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $$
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


ALTER FUNCTION public.interventions_completion_rules() OWNER TO postgres;

--
-- Name: interventions_guard(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.interventions_guard() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $$
declare
  v_validator boolean;
  v_costs boolean;
begin
  if current_user <> 'authenticated' or auth.uid() is null then
    return new;
  end if;
  if tg_op = 'INSERT' then
    new.created_by := auth.uid();
    new.created_at := now();
    new.updated_at := now();
    new.validated_by := null;
    new.assignment_notified_at := null;
    new.report_notified_at := null;
    new.customer_report_sent_at := null;
    new.customer_completion_notified_at := null;
    new.technician_completed_at := case when new.status = 'awaiting_validation' then now() end;
    new.validated_at := case when new.status = 'closed' then now() end;
  else
    new.company_id := old.company_id;
    new.created_by := old.created_by;
    new.created_at := old.created_at;
    new.validated_by := old.validated_by;
    new.assignment_notified_at := old.assignment_notified_at;
    new.report_notified_at := old.report_notified_at;
    new.customer_report_sent_at := old.customer_report_sent_at;
    new.customer_completion_notified_at := old.customer_completion_notified_at;
    new.technician_completed_at := case when new.status = 'awaiting_validation' and old.status is distinct from 'awaiting_validation'
                                        then now() else old.technician_completed_at end;
    new.validated_at := case when new.status = 'closed' and old.status is distinct from 'closed'
                             then now() else old.validated_at end;
    -- The version the next save filters on: the database's clock, whatever the client's says.
    new.updated_at := now();
  end if;

  v_validator := public.has_company_role(new.company_id, array['owner', 'admin'])
                 or public.member_feature_allowed(new.company_id, 'can_validate_interventions');
  if (new.status = 'closed' or (tg_op = 'UPDATE' and old.status = 'closed')) and not v_validator then
    raise exception using errcode = '42501',
      message = 'Solo titolari, amministratori e chi può validare gli interventi possono chiudere un intervento o modificarne uno chiuso.';
  end if;
  if new.status = 'closed' and (tg_op = 'INSERT' or old.status is distinct from 'closed') then
    new.validated_by := auth.uid();
  end if;

  if tg_op = 'INSERT' then
    v_costs := new.call_cost = 0 and new.material_cost = 0 and new.hourly_rate = 0 and new.worked_hours is null
               and new.vat_rate = 22 and not new.under_warranty and new.show_costs;
  else
    v_costs := new.call_cost = old.call_cost and new.material_cost = old.material_cost
               and new.hourly_rate = old.hourly_rate and new.worked_hours is not distinct from old.worked_hours
               and new.vat_rate = old.vat_rate and new.under_warranty = old.under_warranty
               and new.show_costs = old.show_costs;
  end if;
  if not v_costs and not (public.has_company_role(new.company_id, array['owner', 'admin'])
                          or public.member_feature_allowed(new.company_id, 'can_edit_intervention_costs')) then
    raise exception using errcode = '42501',
      message = 'Solo titolari, amministratori e chi può modificare i costi possono cambiare le condizioni economiche dell’intervento.';
  end if;
  return new;
end
$$;


ALTER FUNCTION public.interventions_guard() OWNER TO postgres;

--
-- Name: invitation_permission_row(text, jsonb); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.invitation_permission_row(p_role text, p_permissions jsonb) RETURNS jsonb
    LANGUAGE sql STABLE
    SET search_path TO 'public'
    AS $$
  select public.member_role_defaults(p_role) || coalesce((
    select jsonb_object_agg(e.key, e.value)
    from jsonb_each(case when jsonb_typeof(p_permissions) = 'object' then p_permissions else '{}'::jsonb end) e
    where e.key in ('can_view_customers', 'can_edit_customers', 'can_view_systems', 'can_edit_systems',
                    'can_view_documents', 'can_edit_documents', 'can_view_interventions', 'can_edit_interventions',
                    'can_validate_interventions', 'can_edit_intervention_costs', 'can_view_site_surveys',
                    'can_edit_site_surveys', 'can_view_work_orders', 'can_edit_work_orders', 'can_view_activities',
                    'can_edit_activities', 'can_view_rental_contracts', 'can_edit_rental_contracts', 'vault_access',
                    'can_manage_users', 'feature_permissions')
      and jsonb_typeof(e.value) <> 'null'), '{}'::jsonb)
$$;


ALTER FUNCTION public.invitation_permission_row(p_role text, p_permissions jsonb) OWNER TO postgres;

--
-- Name: invite_company_user_for(uuid, uuid, text, text, text, text, jsonb); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.invite_company_user_for(p_caller uuid, p_company_id uuid, p_email text, p_first_name text, p_last_name text, p_role text, p_permissions jsonb) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
declare
  v_caller_role text := public.company_role_of(p_company_id, p_caller);
  v_email text := lower(p_email);
  v_permissions jsonb;
  v_invitation uuid;
begin
  if v_caller_role is null or v_caller_role not in ('owner', 'admin') then
    raise exception 'Solo il proprietario o un amministratore può invitare utenti.' using errcode = '42501';
  end if;
  if p_role is null or p_role not in ('admin', 'technical_manager', 'technician', 'office', 'viewer') then
    raise exception 'Ruolo non valido.' using errcode = '22023';
  end if;
  if p_role = 'admin' and v_caller_role <> 'owner' then
    raise exception 'Solo il proprietario può nominare un amministratore.' using errcode = '42501';
  end if;
  if not public.email_address_valid(p_email) then
    raise exception 'Indirizzo email non valido.' using errcode = '22023';
  end if;
  v_permissions := public.invitation_permission_row(p_role, p_permissions);
  if jsonb_typeof(v_permissions -> 'feature_permissions') <> 'object' then
    raise exception 'Permessi non validi.' using errcode = '22023';
  end if;
  if exists (select 1 from public.company_members m join auth.users u on u.id = m.user_id
             where m.company_id = p_company_id and lower(u.email) = v_email and m.active) then
    raise exception 'L’utente fa già parte dell’azienda.' using errcode = '23505';
  end if;
  if exists (select 1 from public.company_members m join auth.users u on u.id = m.user_id
             where m.company_id = p_company_id and lower(u.email) = v_email and m.role = 'owner') then
    raise exception 'Il proprietario non può essere modificato.' using errcode = '42501';
  end if;

  -- A new invitation replaces an earlier pending one for the same address.
  update public.company_invitations set status = 'cancelled', cancelled_at = now()
  where company_id = p_company_id and lower(email) = v_email and status = 'pending';
  insert into public.company_invitations (company_id, email, first_name, last_name, role, permissions, invited_by)
  values (p_company_id, v_email, nullif(btrim(p_first_name), ''), nullif(btrim(p_last_name), ''), p_role,
          v_permissions, p_caller)
  returning id into v_invitation;
  return jsonb_build_object('status', 'invited', 'invitation_id', v_invitation);
end
$$;


ALTER FUNCTION public.invite_company_user_for(p_caller uuid, p_company_id uuid, p_email text, p_first_name text, p_last_name text, p_role text, p_permissions jsonb) OWNER TO postgres;

--
-- Name: is_company_member(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.is_company_member(p_company_id uuid) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select public.is_company_member_on_any_device(p_company_id) and public.session_device_approved(p_company_id)
$$;


ALTER FUNCTION public.is_company_member(p_company_id uuid) OWNER TO postgres;

--
-- Name: is_company_member_on_any_device(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.is_company_member_on_any_device(p_company_id uuid) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select exists (
    select 1 from public.company_members m
    join public.companies c on c.id = m.company_id
    where m.company_id = p_company_id and m.user_id = auth.uid() and m.active and c.active)
$$;


ALTER FUNCTION public.is_company_member_on_any_device(p_company_id uuid) OWNER TO postgres;

--
-- Name: is_platform_developer(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.is_platform_developer(p_user_id uuid) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select auth.uid() is not null
     and exists (select 1 from public.platform_developers d where d.user_id = auth.uid())
$$;


ALTER FUNCTION public.is_platform_developer(p_user_id uuid) OWNER TO postgres;

--
-- Name: link_material_request(uuid, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.link_material_request(p_request_id uuid, p_intervention_id uuid) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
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


ALTER FUNCTION public.link_material_request(p_request_id uuid, p_intervention_id uuid) OWNER TO postgres;

--
-- Name: list_company_members_v2(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.list_company_members_v2(requested_company_id uuid) RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  if not public.is_company_member(requested_company_id) then
    raise exception 'Accesso negato.' using errcode = '42501';
  end if;
  return coalesce((
    select jsonb_agg(jsonb_build_object(
             'company_id', m.company_id, 'user_id', m.user_id, 'role', m.role, 'active', m.active,
             'is_technician', m.is_technician, 'first_name', m.first_name, 'last_name', m.last_name,
             'email', coalesce(m.email, u.email))
             order by m.active desc, m.created_at, m.user_id)
    from public.company_members m
    left join auth.users u on u.id = m.user_id
    where m.company_id = requested_company_id), '[]'::jsonb);
end
$$;


ALTER FUNCTION public.list_company_members_v2(requested_company_id uuid) OWNER TO postgres;

--
-- Name: list_my_company_invitations(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.list_my_company_invitations() RETURNS jsonb
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select coalesce(jsonb_agg(jsonb_build_object(
           'id', i.id, 'company_id', i.company_id, 'company_name', c.name, 'role', i.role,
           'created_at', i.created_at) order by i.created_at, i.id), '[]'::jsonb)
  from public.company_invitations i
  join public.companies c on c.id = i.company_id and c.active
  where i.status = 'pending' and lower(i.email) = public.caller_confirmed_email()
    and not exists (select 1 from public.company_members m
                    where m.company_id = i.company_id and m.user_id = auth.uid() and m.active)
$$;


ALTER FUNCTION public.list_my_company_invitations() OWNER TO postgres;

--
-- Name: material_request_push(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.material_request_push() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  perform public.queue_company_activity(new.company_id,
    array(select d from unnest(public.company_deciders(new.company_id)) d where d is distinct from new.requested_by),
    'materials', new.id);
  return null;
end
$$;


ALTER FUNCTION public.material_request_push() OWNER TO postgres;

--
-- Name: member_company_ids(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.member_company_ids() RETURNS SETOF uuid
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select m.company_id from public.company_members m
  join public.companies c on c.id = m.company_id
  where m.user_id = auth.uid() and m.active and c.active and public.session_device_approved(m.company_id)
$$;


ALTER FUNCTION public.member_company_ids() OWNER TO postgres;

--
-- Name: member_company_ids_allowing(text); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.member_company_ids_allowing(p_capability text) RETURNS SETOF uuid
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select c.id from public.member_company_ids() as c(id)
  where public.member_feature_allowed(c.id, p_capability)
$$;


ALTER FUNCTION public.member_company_ids_allowing(p_capability text) OWNER TO postgres;

--
-- Name: member_effective_permission(uuid, uuid, text); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.member_effective_permission(p_company_id uuid, p_user_id uuid, p_role text) RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
declare
  v_row jsonb;
begin
  if p_role <> 'owner' then
    select to_jsonb(p) into v_row
    from public.company_member_permissions p
    where p.company_id = p_company_id and p.user_id = p_user_id;
    if v_row is not null then
      return v_row;
    end if;
  end if;
  return public.member_role_defaults(p_role)
         || jsonb_build_object('company_id', p_company_id, 'user_id', p_user_id);
end
$$;


ALTER FUNCTION public.member_effective_permission(p_company_id uuid, p_user_id uuid, p_role text) OWNER TO postgres;

--
-- Name: member_feature_allowed(uuid, text); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.member_feature_allowed(p_company_id uuid, p_capability text) RETURNS boolean
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
declare
  v_permission jsonb := public.current_member_permission(p_company_id);
begin
  if v_permission is null then
    return false;
  end if;
  if p_capability like 'can\_%' then
    return coalesce(jsonb_typeof(v_permission -> p_capability) = 'boolean'
                    and (v_permission ->> p_capability)::boolean, false);
  end if;
  return coalesce(public.permission_allows_feature(v_permission, p_capability), false);
end
$$;


ALTER FUNCTION public.member_feature_allowed(p_company_id uuid, p_capability text) OWNER TO postgres;

--
-- Name: member_own_permission(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.member_own_permission(p_company_id uuid) RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
declare
  v_role text;
begin
  select m.role into v_role
  from public.company_members m
  join public.companies c on c.id = m.company_id
  where m.company_id = p_company_id and m.user_id = auth.uid() and m.active and c.active;
  if not found then
    return null;
  end if;
  return public.member_effective_permission(p_company_id, auth.uid(), v_role);
end
$$;


ALTER FUNCTION public.member_own_permission(p_company_id uuid) OWNER TO postgres;

--
-- Name: member_permission_write_allowed(uuid, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.member_permission_write_allowed(p_company_id uuid, p_user_id uuid) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select public.can_manage_company_users(p_company_id)
     and exists (select 1 from public.company_members m
                 where m.company_id = p_company_id and m.user_id = p_user_id and m.role <> 'owner' and m.active)
$$;


ALTER FUNCTION public.member_permission_write_allowed(p_company_id uuid, p_user_id uuid) OWNER TO postgres;

--
-- Name: member_role_defaults(text); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.member_role_defaults(p_role text) RETURNS jsonb
    LANGUAGE sql IMMUTABLE
    SET search_path TO 'public'
    AS $$
  select jsonb_build_object(
    'can_view_customers', true,
    'can_edit_customers', r.edits_records,
    'can_view_systems', true,
    'can_edit_systems', r.edits_records,
    'can_view_documents', true,
    'can_edit_documents', r.edits_records,
    'can_view_interventions', true,
    'can_edit_interventions', r.field_work,
    'can_validate_interventions', r.back_office,
    'can_edit_intervention_costs', r.back_office,
    'can_view_site_surveys', r.edits_records,
    'can_edit_site_surveys', r.edits_records,
    'can_view_work_orders', r.edits_records,
    'can_edit_work_orders', r.edits_records,
    'can_view_activities', r.field_work,
    'can_edit_activities', r.field_work,
    'can_view_rental_contracts', r.back_office,
    'can_edit_rental_contracts', r.back_office,
    'vault_access', case when r.administrator then 'admin' else 'none' end,
    'can_manage_users', r.administrator,
    'feature_permissions', '{}'::jsonb)
  from (select a.administrator,
               a.administrator or p_role in ('office', 'technical_manager') as edits_records,
               a.administrator or p_role = 'office' as back_office,
               a.administrator or p_role in ('office', 'technical_manager', 'technician') as field_work
        from (select coalesce(p_role in ('owner', 'admin'), false) as administrator) a) r
$$;


ALTER FUNCTION public.member_role_defaults(p_role text) OWNER TO postgres;

--
-- Name: company_invitations; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.company_invitations (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    company_id uuid NOT NULL,
    email text NOT NULL,
    first_name text,
    last_name text,
    role text NOT NULL,
    status text DEFAULT 'pending'::text NOT NULL,
    permissions jsonb DEFAULT '{}'::jsonb NOT NULL,
    invited_by uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    accepted_at timestamp with time zone,
    cancelled_at timestamp with time zone,
    refused_at timestamp with time zone,
    CONSTRAINT company_invitations_status_check CHECK ((status = ANY (ARRAY['pending'::text, 'accepted'::text, 'cancelled'::text, 'refused'::text])))
);


ALTER TABLE public.company_invitations OWNER TO postgres;

--
-- Name: my_pending_invitation(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.my_pending_invitation(p_invitation_id uuid) RETURNS public.company_invitations
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
declare
  v_invitation public.company_invitations;
begin
  if auth.uid() is null then
    raise exception 'Utente non autenticato' using errcode = '42501';
  end if;
  select * into v_invitation from public.company_invitations i
  where i.id = p_invitation_id and i.status = 'pending' and lower(i.email) = public.caller_confirmed_email()
  for update;
  -- Another address's invitation reads as missing: nobody learns which invitations exist.
  if not found then
    raise exception 'Invito non trovato.' using errcode = 'PT404';
  end if;
  return v_invitation;
end
$$;


ALTER FUNCTION public.my_pending_invitation(p_invitation_id uuid) OWNER TO postgres;

--
-- Name: native_capability_status(uuid, text); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.native_capability_status(p_company_id uuid, p_capability text) RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
declare
  v_known boolean;
begin
  if public.member_feature_allowed(p_company_id, p_capability) then
    return jsonb_build_object('status', 'allowed');
  end if;
  -- Known: a module flag of the permission row, or a catalogue key that an
  -- explicit grant on a full permission would allow.
  if p_capability like 'can\_%' then
    v_known := public.member_role_defaults('owner') ? p_capability;
  else
    v_known := coalesce(public.permission_allows_feature(
      public.member_role_defaults('owner')
        || jsonb_build_object('feature_permissions', jsonb_build_object(p_capability, true)),
      p_capability), false);
  end if;
  if not v_known then
    return jsonb_build_object('status', 'not_implemented');
  end if;
  return jsonb_build_object('status', 'denied');
end
$$;


ALTER FUNCTION public.native_capability_status(p_company_id uuid, p_capability text) OWNER TO postgres;

--
-- Name: native_contract_check_archive(uuid, uuid, text, text); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.native_contract_check_archive(p_check_id uuid, p_document_id uuid, p_signed_by text, p_signature text) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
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


ALTER FUNCTION public.native_contract_check_archive(p_check_id uuid, p_document_id uuid, p_signed_by text, p_signature text) OWNER TO postgres;

--
-- Name: native_contract_check_delete(uuid, uuid, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.native_contract_check_delete(p_check_id uuid, p_company_id uuid, p_customer_id uuid) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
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


ALTER FUNCTION public.native_contract_check_delete(p_check_id uuid, p_company_id uuid, p_customer_id uuid) OWNER TO postgres;

--
-- Name: network_ports_keep_owner(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.network_ports_keep_owner() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  new.company_id := old.company_id;
  new.device_id := old.device_id;
  new.created_by := old.created_by;
  new.created_at := old.created_at;
  return new;
end
$$;


ALTER FUNCTION public.network_ports_keep_owner() OWNER TO postgres;

--
-- Name: next_rental_contract_number(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.next_rental_contract_number(p_company_id uuid) RETURNS bigint
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
declare
  v_number bigint;
begin
  if auth.uid() is not null
     and not (public.member_feature_allowed(p_company_id, 'can_edit_rental_contracts')
              or public.member_feature_allowed(p_company_id, 'can_edit_customers')) then
    raise exception 'Non hai i permessi per creare contratti di noleggio.' using errcode = '42501';
  end if;
  perform pg_advisory_xact_lock(hashtext('rental_contracts'), hashtext(p_company_id::text));
  select coalesce(max(r.contract_number), 0) + 1 into v_number
  from public.rental_contracts r where r.company_id = p_company_id;
  return v_number;
end
$$;


ALTER FUNCTION public.next_rental_contract_number(p_company_id uuid) OWNER TO postgres;

--
-- Name: notification_email_valid(text); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.notification_email_valid(p_email text) RETURNS boolean
    LANGUAGE sql IMMUTABLE
    SET search_path TO 'public', 'pg_temp'
    AS $_$
  select p_email ~ '^[^@[:space:]]+@[^@[:space:]]+\.[^@[:space:]]+$'
$_$;


ALTER FUNCTION public.notification_email_valid(p_email text) OWNER TO postgres;

--
-- Name: notification_emails_valid(text[]); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.notification_emails_valid(p_emails text[]) RETURNS boolean
    LANGUAGE sql IMMUTABLE
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select coalesce(bool_and(public.notification_email_valid(e)), true) from unnest(p_emails) as e
$$;


ALTER FUNCTION public.notification_emails_valid(p_emails text[]) OWNER TO postgres;

--
-- Name: operator_platform_log(text, text, text, jsonb); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.operator_platform_log(p_event_type text, p_source text, p_message text, p_metadata jsonb) RETURNS void
    LANGUAGE sql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  insert into public.platform_logs (event_type, severity, source, message, metadata, actor_user_id)
  values (p_event_type, 'info', p_source, p_message, coalesce(p_metadata, '{}'::jsonb), auth.uid())
$$;


ALTER FUNCTION public.operator_platform_log(p_event_type text, p_source text, p_message text, p_metadata jsonb) OWNER TO postgres;

--
-- Name: permission_allows_feature(jsonb, text); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.permission_allows_feature(p_permission jsonb, p_key text) RETURNS boolean
    LANGUAGE plpgsql IMMUTABLE
    SET search_path TO 'public'
    AS $$
declare
  v_parent text;
  v_entry jsonb;
  f jsonb := p_permission;
begin
  if p_permission is null then
    return false;
  end if;
  v_parent := case p_key
    when 'chat.view' then null when 'board.view' then null when 'calendar.view' then null
    when 'statistics.view' then null when 'tickets.view' then null when 'materials.view' then null
    when 'contracts.view' then null when 'import' then null when 'company.manage' then null
    when 'servers.manage' then null when 'audit.view' then null
    when 'chat.send' then 'chat.view'
    when 'board.publish' then 'board.view'
    when 'calendar.edit' then 'calendar.view'
    when 'calendar.manage' then 'calendar.view'
    when 'tickets.edit' then 'tickets.view'
    when 'tickets.accounts' then 'tickets.view'
    when 'materials.edit' then 'materials.view'
    when 'contracts.edit' then 'contracts.view'
    else '-' end;
  if v_parent = '-' then
    return false;
  end if;
  if v_parent is not null and not public.permission_allows_feature(p_permission, v_parent) then
    return false;
  end if;
  v_entry := f -> 'feature_permissions' -> p_key;
  if jsonb_typeof(v_entry) = 'boolean' then
    return v_entry::text::boolean;
  end if;
  return case
    when p_key in ('chat.view', 'chat.send', 'board.view', 'tickets.view', 'materials.view', 'materials.edit')
      then true
    when p_key = 'calendar.view' then (f ->> 'can_view_interventions')::boolean
    when p_key = 'calendar.edit'
      then (f ->> 'can_view_interventions')::boolean and (f ->> 'can_edit_interventions')::boolean
    when p_key = 'statistics.view'
      then (f ->> 'can_view_interventions')::boolean or (f ->> 'can_view_site_surveys')::boolean
    when p_key = 'contracts.view' then (f ->> 'can_view_customers')::boolean
    when p_key = 'contracts.edit'
      then (f ->> 'can_view_customers')::boolean and (f ->> 'can_edit_customers')::boolean
    else (f ->> 'can_manage_users')::boolean
  end;
end
$$;


ALTER FUNCTION public.permission_allows_feature(p_permission jsonb, p_key text) OWNER TO postgres;

--
-- Name: queue_company_activity(uuid, uuid[], text, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.queue_company_activity(p_company_id uuid, p_user_ids uuid[], p_category text, p_entity_id uuid) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $_$
declare
  v_users uuid[];
begin
  if to_regprocedure('relay.enqueue_push(uuid, uuid[], text, jsonb)') is null then
    return;
  end if;
  select coalesce(array_agg(u), '{}') into v_users
  from unnest(p_user_ids) u
  where u is not null and u is distinct from auth.uid();
  if cardinality(v_users) = 0 then
    return;
  end if;
  execute 'select relay.enqueue_push($1, $2, $3, $4)'
    using p_company_id, v_users, p_category,
      jsonb_build_object('kind', 'company_activity', 'companyId', p_company_id::text,
                         'eventId', gen_random_uuid()::text, 'entityId', p_entity_id::text, 'category', p_category);
end
$_$;


ALTER FUNCTION public.queue_company_activity(p_company_id uuid, p_user_ids uuid[], p_category text, p_entity_id uuid) OWNER TO postgres;

--
-- Name: refuse_company_invitation(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.refuse_company_invitation(p_invitation_id uuid) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
declare
  v_invitation public.company_invitations := public.my_pending_invitation(p_invitation_id);
begin
  update public.company_invitations set status = 'refused', refused_at = now() where id = v_invitation.id;
end
$$;


ALTER FUNCTION public.refuse_company_invitation(p_invitation_id uuid) OWNER TO postgres;

--
-- Name: remove_company_member(uuid, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.remove_company_member(p_company_id uuid, p_user_id uuid) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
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


ALTER FUNCTION public.remove_company_member(p_company_id uuid, p_user_id uuid) OWNER TO postgres;

--
-- Name: rental_contract_document_valid(uuid, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.rental_contract_document_valid(p_company_id uuid, p_document_id uuid) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select public.is_company_member(p_company_id)
     and (p_document_id is null
          or exists (select 1 from public.documents d where d.id = p_document_id and d.company_id = p_company_id))
$$;


ALTER FUNCTION public.rental_contract_document_valid(p_company_id uuid, p_document_id uuid) OWNER TO postgres;

--
-- Name: rental_contracts_guard(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.rental_contracts_guard() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  if tg_op = 'INSERT' then
    new.contract_number := public.next_rental_contract_number(new.company_id);
  else
    new.contract_number := old.contract_number;
  end if;
  if current_user <> 'authenticated' or auth.uid() is null then
    return new;
  end if;
  if tg_op = 'INSERT' then
    new.created_by := auth.uid();
    new.created_at := now();
  else
    new.id := old.id;
    new.company_id := old.company_id;
    new.created_by := old.created_by;
    new.created_at := old.created_at;
  end if;
  return new;
end
$$;


ALTER FUNCTION public.rental_contracts_guard() OWNER TO postgres;

--
-- Name: rental_contracts_rules(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.rental_contracts_rules() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $$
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


ALTER FUNCTION public.rental_contracts_rules() OWNER TO postgres;

--
-- Name: require_active_company_member(uuid, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.require_active_company_member(p_company_id uuid, p_user_id uuid) RETURNS void
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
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


ALTER FUNCTION public.require_active_company_member(p_company_id uuid, p_user_id uuid) OWNER TO postgres;

--
-- Name: require_company_administrator(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.require_company_administrator(p_company_id uuid) RETURNS void
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  if not public.has_company_role(p_company_id, array['owner', 'admin']) then
    raise exception 'Solo il proprietario o un amministratore può modificare i membri.' using errcode = '42501';
  end if;
end
$$;


ALTER FUNCTION public.require_company_administrator(p_company_id uuid) OWNER TO postgres;

--
-- Name: require_platform_developer(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.require_platform_developer() RETURNS void
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  if not coalesce(public.is_platform_developer(auth.uid()), false) then
    raise exception 'Accesso riservato agli operatori della piattaforma.' using errcode = '42501';
  end if;
end
$$;


ALTER FUNCTION public.require_platform_developer() OWNER TO postgres;

--
-- Name: reset_empty_vault_for_owner(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.reset_empty_vault_for_owner(p_company_id uuid) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
declare
  v_version integer;
begin
  if auth.uid() is null or not public.vault_level_allows(p_company_id, 'admin') then
    raise exception 'Operazione riservata agli amministratori del Vault.' using errcode = '42501';
  end if;
  v_version := public.vault_lock_key_state(p_company_id);
  if exists (select 1 from public.vault_entries e where e.company_id = p_company_id and e.active) then
    raise exception 'Il Vault è già inizializzato. Registra questo dispositivo e fallo approvare da un proprietario.'
      using errcode = 'PT409';
  end if;
  delete from public.vault_key_envelopes where company_id = p_company_id;
  update public.vault_devices
  set approved = false, approved_by = null, approved_at = null
  where company_id = p_company_id and approved and not revoked and user_id <> auth.uid();
  update public.vault_key_state set key_version = v_version + 1, updated_by = auth.uid(), updated_at = now()
  where company_id = p_company_id;
end
$$;


ALTER FUNCTION public.reset_empty_vault_for_owner(p_company_id uuid) OWNER TO postgres;

--
-- Name: rotate_vault_company_key(uuid, uuid, integer, integer, jsonb, jsonb); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.rotate_vault_company_key(p_company_id uuid, p_revoked_device_id uuid, p_expected_old_version integer, p_new_version integer, p_entries jsonb, p_envelopes jsonb) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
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


ALTER FUNCTION public.rotate_vault_company_key(p_company_id uuid, p_revoked_device_id uuid, p_expected_old_version integer, p_new_version integer, p_entries jsonb, p_envelopes jsonb) OWNER TO postgres;

--
-- Name: safe2_command(text, jsonb); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.safe2_command(action text, input jsonb) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $_$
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
$_$;


ALTER FUNCTION public.safe2_command(action text, input jsonb) OWNER TO postgres;

--
-- Name: safe_access_of(uuid, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.safe_access_of(p_company_id uuid, p_space_id uuid) RETURNS text
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select a.access from public.safe_space_access a
  join public.safe_spaces s on s.id = a.space_id
  where a.space_id = p_space_id and s.company_id = p_company_id and a.user_id = auth.uid()
$$;


ALTER FUNCTION public.safe_access_of(p_company_id uuid, p_space_id uuid) OWNER TO postgres;

--
-- Name: safe_base64(jsonb, integer); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.safe_base64(p_value jsonb, p_bytes integer) RETURNS bytea
    LANGUAGE plpgsql IMMUTABLE
    SET search_path TO 'public', 'pg_temp'
    AS $_$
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
$_$;


ALTER FUNCTION public.safe_base64(p_value jsonb, p_bytes integer) OWNER TO postgres;

--
-- Name: safe_command(text, jsonb); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.safe_command(action text, input jsonb) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  return public.safe_run('device', safe_command.action, safe_command.input);
end
$$;


ALTER FUNCTION public.safe_command(action text, input jsonb) OWNER TO postgres;

--
-- Name: safe_company_mode(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.safe_company_mode(p_company_id uuid) RETURNS text
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select coalesce((select m.mode from public.safe_company_modes m where m.company_id = p_company_id), 'account')
$$;


ALTER FUNCTION public.safe_company_mode(p_company_id uuid) OWNER TO postgres;

--
-- Name: safe_not_linked(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.safe_not_linked() RETURNS jsonb
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  raise exception 'safe_device_not_linked' using errcode = 'P0001';
end
$$;


ALTER FUNCTION public.safe_not_linked() OWNER TO postgres;

--
-- Name: safe_payload_valid(jsonb, integer); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.safe_payload_valid(p_payload jsonb, p_key_version integer) RETURNS boolean
    LANGUAGE plpgsql IMMUTABLE
    SET search_path TO 'public', 'pg_temp'
    AS $_$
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
$_$;


ALTER FUNCTION public.safe_payload_valid(p_payload jsonb, p_key_version integer) OWNER TO postgres;

--
-- Name: safe_refuse(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.safe_refuse() RETURNS void
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  raise exception 'Accesso negato.' using errcode = '42501';
end
$$;


ALTER FUNCTION public.safe_refuse() OWNER TO postgres;

--
-- Name: safe_run(text, text, jsonb); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.safe_run(p_mode text, p_action text, p_input jsonb) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $_$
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
$_$;


ALTER FUNCTION public.safe_run(p_mode text, p_action text, p_input jsonb) OWNER TO postgres;

--
-- Name: safe_user_in_company(uuid, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.safe_user_in_company(p_company_id uuid, p_user_id uuid) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select exists (select 1 from public.company_members m
                 where m.company_id = p_company_id and m.user_id = p_user_id and m.active)
$$;


ALTER FUNCTION public.safe_user_in_company(p_company_id uuid, p_user_id uuid) OWNER TO postgres;

--
-- Name: safe_uuid(jsonb, text); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.safe_uuid(p_input jsonb, p_key text) RETURNS uuid
    LANGUAGE plpgsql IMMUTABLE
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  if jsonb_typeof(p_input -> p_key) <> 'string' then
    return null;
  end if;
  return (p_input ->> p_key)::uuid;
exception when invalid_text_representation then
  return null;
end
$$;


ALTER FUNCTION public.safe_uuid(p_input jsonb, p_key text) OWNER TO postgres;

--
-- Name: save_alarm_zone(uuid, uuid, uuid, integer, text, text, text, uuid[]); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.save_alarm_zone(p_zone_id uuid, p_company_id uuid, p_device_id uuid, p_zone_number integer, p_name text, p_zone_type text, p_notes text, p_area_ids uuid[]) RETURNS uuid
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $$
declare
  v_id uuid;
  v_company uuid;
  v_device uuid;
begin
  if auth.uid() is null then
    raise exception 'Utente non autenticato' using errcode = '42501';
  end if;
  if p_zone_id is null then
    insert into public.alarm_zones (company_id, device_id, zone_number, name, zone_type, notes)
    values (p_company_id, p_device_id, p_zone_number, p_name, p_zone_type, p_notes)
    returning id, company_id, device_id into v_id, v_company, v_device;
  else
    update public.alarm_zones
       set zone_number = p_zone_number, name = p_name, zone_type = p_zone_type, notes = p_notes
     where id = p_zone_id
    returning id, company_id, device_id into v_id, v_company, v_device;
    if v_id is null then
      raise exception 'Zona non trovata o non modificabile.' using errcode = 'PT404';
    end if;
    delete from public.alarm_zone_areas where zone_id = v_id;
  end if;
  insert into public.alarm_zone_areas (company_id, device_id, zone_id, area_id)
  select v_company, v_device, v_id, a.area_id
    from unnest(coalesce(p_area_ids, array[]::uuid[])) with ordinality as a(area_id, n)
   where a.area_id is not null
   order by a.n
  on conflict (zone_id, area_id) do nothing;
  return v_id;
end
$$;


ALTER FUNCTION public.save_alarm_zone(p_zone_id uuid, p_company_id uuid, p_device_id uuid, p_zone_number integer, p_name text, p_zone_type text, p_notes text, p_area_ids uuid[]) OWNER TO postgres;

--
-- Name: self_ticket_follow_intervention(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.self_ticket_follow_intervention() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
declare
  v_ticket uuid;
  v_status text;
begin
  v_status := case new.status
    when 'awaiting_schedule' then 'accepted'
    when 'scheduled' then 'scheduled'
    when 'in_progress' then 'working'
    when 'awaiting_validation' then 'working'
    when 'closed' then 'closed'
    when 'cancelled' then 'closed'
    else null end;
  for v_ticket in select t.id from public.self_tickets t where t.intervention_id = new.id loop
    perform public.self_ticket_set_status(v_ticket,
      coalesce(v_status, (select t.status from public.self_tickets t where t.id = v_ticket)), new.technician_user_id);
  end loop;
  return null;
end
$$;


ALTER FUNCTION public.self_ticket_follow_intervention() OWNER TO postgres;

--
-- Name: self_tickets; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.self_tickets (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    company_id uuid NOT NULL,
    customer_id uuid NOT NULL,
    number bigint NOT NULL,
    system_id uuid,
    subject text NOT NULL,
    description text NOT NULL,
    status text DEFAULT 'open'::text NOT NULL,
    opened_by uuid,
    opened_at timestamp with time zone DEFAULT now() NOT NULL,
    closed_at timestamp with time zone,
    assigned_to uuid,
    intervention_id uuid,
    CONSTRAINT self_tickets_description_check CHECK (((char_length(description) >= 1) AND (char_length(description) <= 12000))),
    CONSTRAINT self_tickets_status_check CHECK ((status = ANY (ARRAY['open'::text, 'accepted'::text, 'scheduled'::text, 'working'::text, 'closed'::text]))),
    CONSTRAINT self_tickets_subject_check CHECK (((char_length(subject) >= 1) AND (char_length(subject) <= 160)))
);


ALTER TABLE public.self_tickets OWNER TO postgres;

--
-- Name: self_ticket_json(public.self_tickets); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.self_ticket_json(t public.self_tickets) RETURNS jsonb
    LANGUAGE sql STABLE
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select jsonb_build_object('id', t.id, 'number', t.number, 'subject', t.subject, 'description', t.description,
                            'status', t.status, 'opened_at', t.opened_at, 'closed_at', t.closed_at,
                            'assigned_to', t.assigned_to, 'intervention_id', t.intervention_id)
$$;


ALTER FUNCTION public.self_ticket_json(t public.self_tickets) OWNER TO postgres;

--
-- Name: self_ticket_set_status(uuid, text, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.self_ticket_set_status(p_ticket_id uuid, p_status text, p_assigned uuid) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
declare
  v_old text;
begin
  select t.status into v_old from public.self_tickets t where t.id = p_ticket_id for update;
  update public.self_tickets t set
    status = p_status,
    assigned_to = p_assigned,
    closed_at = case when p_status = 'closed' then coalesce(t.closed_at, now()) else null end
  where t.id = p_ticket_id;
  if v_old is distinct from p_status then
    insert into public.self_ticket_history (ticket_id, status, changed_by) values (p_ticket_id, p_status, auth.uid());
  end if;
end
$$;


ALTER FUNCTION public.self_ticket_set_status(p_ticket_id uuid, p_status text, p_assigned uuid) OWNER TO postgres;

--
-- Name: self_ticketing(text, jsonb); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.self_ticketing(action text, input jsonb) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
declare
  v_uid uuid := auth.uid();
  v_action text := self_ticketing.action;
  v_input jsonb := coalesce(self_ticketing.input, '{}'::jsonb);
  v_company uuid := public.self_ticketing_uuid(coalesce(self_ticketing.input, '{}'::jsonb), 'companyId');
  v_customer uuid := public.self_ticketing_uuid(coalesce(self_ticketing.input, '{}'::jsonb), 'customerId');
  v_staff boolean := false;
  v_account uuid;
  v_email text;
  v_ticket public.self_tickets;
  v_number bigint;
  v_system uuid;
  v_subject text;
  v_description text;
  v_status text;
  v_assigned uuid;
  v_end date;
  v_result jsonb;
begin
  if v_uid is null then
    raise exception 'Accesso negato.' using errcode = '42501';
  end if;

  if v_action = 'portal' then
    -- The invitations still reserved for the caller's confirmed address become its accounts.
    select lower(u.email) into v_email from auth.users u where u.id = v_uid and u.email_confirmed_at is not null;
    if v_email is not null then
      update public.self_ticketing_accounts a set status = 'active', user_id = v_uid, activated_at = now()
      where a.email = v_email and a.status = 'invited' and a.reserved_until >= now();
    end if;
    select coalesce(jsonb_agg(jsonb_build_object(
             'companyId', a.company_id, 'customerId', a.customer_id, 'companyName', co.name,
             'customerName', public.self_ticketing_customer_name(c),
             'canOpen', public.self_ticketing_contract_active(a.customer_id))
           order by co.name, a.customer_id), '[]'::jsonb)
      into v_result
    from public.self_ticketing_accounts a
    join public.companies co on co.id = a.company_id and co.active
    join public.customers c on c.id = a.customer_id and c.active
    where a.user_id = v_uid and a.status = 'active';
    return v_result;
  end if;

  if v_company is null then
    raise exception 'Accesso negato.' using errcode = '42501';
  end if;
  v_staff := public.is_company_member(v_company);
  if v_staff then
    if not public.member_feature_allowed(v_company, 'tickets.view') then
      raise exception 'Accesso negato.' using errcode = '42501';
    end if;
    if v_customer is not null
       and not exists (select 1 from public.customers c where c.id = v_customer and c.company_id = v_company) then
      raise exception 'Accesso negato.' using errcode = '42501';
    end if;
  else
    v_account := public.self_ticketing_contact_account(v_company, v_customer);
    if v_account is null or v_action not in ('tickets', 'systems', 'create', 'history') then
      raise exception 'Accesso negato.' using errcode = '42501';
    end if;
  end if;

  if v_action in ('history', 'update') then
    select t.* into v_ticket from public.self_tickets t
    where t.id = public.self_ticketing_uuid(v_input, 'ticketId') and t.company_id = v_company
      and (v_customer is null or t.customer_id = v_customer)
    for update;
    if v_ticket.id is null then
      raise exception 'Accesso negato.' using errcode = '42501';
    end if;
  end if;

  case v_action
  when 'tickets' then
    select coalesce(jsonb_agg(public.self_ticket_json(t) order by t.opened_at desc, t.number desc), '[]'::jsonb)
      into v_result
    from public.self_tickets t
    where t.company_id = v_company and (v_customer is null or t.customer_id = v_customer);
    return v_result;

  when 'systems' then
    select coalesce(jsonb_agg(jsonb_build_object('id', s.id, 'name', s.name) order by s.name, s.id), '[]'::jsonb)
      into v_result
    from public.systems s
    where s.company_id = v_company and s.customer_id = v_customer and s.active;
    return v_result;

  when 'history' then
    select coalesce(jsonb_agg(jsonb_build_object('createdAt', h.created_at, 'status', h.status)
                              order by h.created_at, h.id), '[]'::jsonb)
      into v_result
    from public.self_ticket_history h where h.ticket_id = v_ticket.id;
    return v_result;

  when 'technicians' then
    select coalesce(jsonb_agg(jsonb_build_object(
             'id', m.user_id,
             'name', coalesce(nullif(btrim(concat_ws(' ', nullif(btrim(m.first_name), ''), nullif(btrim(m.last_name), ''))), ''),
                              nullif(btrim(m.email), ''), 'Utente ' || left(m.user_id::text, 8)))
           order by m.first_name, m.last_name, m.user_id), '[]'::jsonb)
      into v_result
    from public.company_members m
    where m.company_id = v_company and m.active;
    return v_result;

  when 'create' then
    if v_staff then
      -- Tickets are opened by the customers' contacts.
      raise exception 'Accesso negato.' using errcode = '42501';
    end if;
    if not public.self_ticketing_contract_active(v_customer) then
      raise exception 'active_contract_required' using errcode = 'P0001';
    end if;
    if (select count(*) from public.self_tickets t
        where t.opened_by = v_uid and t.opened_at > now() - interval '1 hour') >= 10 then
      raise exception 'ticket_rate_limited' using errcode = 'P0001';
    end if;
    v_subject := v_input ->> 'subject';
    v_description := v_input ->> 'description';
    if coalesce(btrim(v_subject), '') = '' or coalesce(btrim(v_description), '') = ''
       or char_length(v_subject) > 160 or char_length(v_description) > 12000 then
      raise exception 'Compila oggetto e descrizione.' using errcode = '22023';
    end if;
    v_system := public.self_ticketing_uuid(v_input, 'systemId');
    if v_input ? 'systemId' and jsonb_typeof(v_input -> 'systemId') <> 'null'
       and not exists (select 1 from public.systems s
                       where s.id = v_system and s.company_id = v_company and s.customer_id = v_customer) then
      raise exception 'Accesso negato.' using errcode = '42501';
    end if;
    insert into public.self_ticket_counters as k (company_id, last_number) values (v_company, 1)
    on conflict (company_id) do update set last_number = k.last_number + 1
    returning k.last_number into v_number;
    insert into public.self_tickets (company_id, customer_id, number, system_id, subject, description, opened_by)
    values (v_company, v_customer, v_number, v_system, v_subject, v_description, v_uid)
    returning * into v_ticket;
    insert into public.self_ticket_history (ticket_id, status, changed_by) values (v_ticket.id, 'open', v_uid);
    perform public.queue_company_activity(v_company, public.company_deciders(v_company), 'tickets', v_ticket.id);
    return public.self_ticket_json(v_ticket);

  when 'update' then
    if not public.member_feature_allowed(v_company, 'tickets.edit') then
      raise exception 'Accesso negato.' using errcode = '42501';
    end if;
    if v_ticket.intervention_id is not null then
      raise exception 'linked_intervention_managed' using errcode = 'P0001';
    end if;
    v_status := v_input ->> 'status';
    if v_status is null or v_status not in ('open', 'accepted', 'scheduled', 'working', 'closed') then
      raise exception 'Stato non valido.' using errcode = '22023';
    end if;
    v_assigned := public.self_ticketing_uuid(v_input, 'assignedTo');
    if coalesce(v_input ->> 'assignedTo', '') <> '' and v_assigned is null then
      raise exception 'invalid_technician' using errcode = 'P0001';
    end if;
    if v_assigned is distinct from v_ticket.assigned_to then
      if not public.has_company_role(v_company, array['owner', 'admin']) then
        raise exception 'Accesso negato.' using errcode = '42501';
      end if;
      if v_assigned is not null and not exists (
           select 1 from public.company_members m
           where m.company_id = v_company and m.user_id = v_assigned and m.active) then
        raise exception 'invalid_technician' using errcode = 'P0001';
      end if;
    end if;
    perform public.self_ticket_set_status(v_ticket.id, v_status, v_assigned);
    return null;

  when 'summary' then
    perform public.self_ticketing_require_accounts(v_company, v_customer);
    select jsonb_build_object(
             'contractEnd', (select to_char(e.end_date, 'YYYY-MM-DD') from public.self_ticketing_contract_ends e
                             where e.customer_id = v_customer),
             'accounts', coalesce((
               select jsonb_agg(jsonb_build_object(
                        'id', a.id, 'email', a.email,
                        'status', case when a.status = 'invited' and a.reserved_until < now() then 'expired' else a.status end,
                        'sentAt', a.sent_at)
                      order by a.created_at, a.id)
               from public.self_ticketing_accounts a
               where a.company_id = v_company and a.customer_id = v_customer), '[]'::jsonb))
      into v_result;
    return v_result;

  when 'revoke' then
    perform public.self_ticketing_require_accounts(v_company, v_customer);
    update public.self_ticketing_accounts a set status = 'revoked', revoked_at = now()
    where a.id = public.self_ticketing_uuid(v_input, 'accountId')
      and a.company_id = v_company and a.customer_id = v_customer and a.status <> 'revoked';
    if not found then
      raise exception 'Accesso negato.' using errcode = '42501';
    end if;
    return null;

  when 'contract_end' then
    perform public.self_ticketing_require_accounts(v_company, v_customer);
    if jsonb_typeof(v_input -> 'endDate') = 'string' then
      begin
        v_end := to_date(v_input ->> 'endDate', 'YYYY-MM-DD');
      exception when others then
        v_end := null;
      end;
      if v_end is null or to_char(v_end, 'YYYY-MM-DD') <> v_input ->> 'endDate' then
        raise exception 'Data non valida.' using errcode = '22023';
      end if;
      insert into public.self_ticketing_contract_ends (customer_id, company_id, end_date)
      values (v_customer, v_company, v_end)
      on conflict (customer_id) do update set end_date = excluded.end_date;
    else
      delete from public.self_ticketing_contract_ends e where e.customer_id = v_customer;
    end if;
    return null;

  else
    raise exception 'Azione non valida.' using errcode = '22023';
  end case;
end
$$;


ALTER FUNCTION public.self_ticketing(action text, input jsonb) OWNER TO postgres;

--
-- Name: self_ticketing_contact_account(uuid, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.self_ticketing_contact_account(p_company_id uuid, p_customer_id uuid) RETURNS uuid
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select a.id from public.self_ticketing_accounts a
  where a.company_id = p_company_id and a.customer_id = p_customer_id
    and a.user_id = auth.uid() and a.status = 'active'
$$;


ALTER FUNCTION public.self_ticketing_contact_account(p_company_id uuid, p_customer_id uuid) OWNER TO postgres;

--
-- Name: self_ticketing_contract_active(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.self_ticketing_contract_active(p_customer_id uuid) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select exists (
    select 1 from public.customers c
    left join public.self_ticketing_contract_ends e on e.customer_id = c.id
    where c.id = p_customer_id and c.active and c.has_assistance_contract
      and (e.end_date is null or e.end_date >= current_date))
$$;


ALTER FUNCTION public.self_ticketing_contract_active(p_customer_id uuid) OWNER TO postgres;

--
-- Name: self_ticketing_convert(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.self_ticketing_convert(p_ticket_id uuid) RETURNS text
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
declare
  v_ticket public.self_tickets;
  v_intervention uuid;
begin
  select t.* into v_ticket from public.self_tickets t where t.id = p_ticket_id for update;
  if v_ticket.id is null
     or not public.has_company_role(v_ticket.company_id, array['owner', 'admin'])
     or not public.member_feature_allowed(v_ticket.company_id, 'tickets.edit')
     or not public.member_feature_allowed(v_ticket.company_id, 'can_edit_interventions') then
    raise exception 'Accesso negato.' using errcode = '42501';
  end if;
  if v_ticket.intervention_id is not null then
    raise exception 'linked_intervention_managed' using errcode = 'P0001';
  end if;
  if v_ticket.status = 'closed' then
    raise exception 'closed_ticket' using errcode = 'P0001';
  end if;
  if v_ticket.assigned_to is not null and not exists (
       select 1 from public.company_members m
       where m.company_id = v_ticket.company_id and m.user_id = v_ticket.assigned_to and m.active) then
    raise exception 'invalid_technician' using errcode = 'P0001';
  end if;
  insert into public.interventions (company_id, customer_id, system_id, technician_user_id, status,
                                    request_received_at, description, created_by)
  values (v_ticket.company_id, v_ticket.customer_id, v_ticket.system_id, v_ticket.assigned_to, 'awaiting_schedule',
          v_ticket.opened_at,
          left('Ticket #' || v_ticket.number || ' - ' || v_ticket.subject || E'\n\n' || v_ticket.description, 20000),
          auth.uid())
  returning id into v_intervention;
  update public.self_tickets set intervention_id = v_intervention where id = v_ticket.id;
  perform public.self_ticket_set_status(v_ticket.id, 'accepted', v_ticket.assigned_to);
  return v_intervention::text;
end
$$;


ALTER FUNCTION public.self_ticketing_convert(p_ticket_id uuid) OWNER TO postgres;

--
-- Name: customers; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.customers (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    company_id uuid NOT NULL,
    customer_type text DEFAULT 'private'::text NOT NULL,
    first_name text,
    last_name text,
    company_name text,
    tax_code text,
    vat_number text,
    email text,
    phone text,
    mobile text,
    address text,
    city text,
    province text,
    postal_code text,
    country text,
    has_assistance_contract boolean DEFAULT false NOT NULL,
    assistance_contract_type text,
    assistance_contract_start_date date,
    assistance_contract_annual_fee numeric(12,2),
    notes text,
    has_data_sim boolean DEFAULT false NOT NULL,
    data_sim_phone text,
    data_sim_pin text,
    data_sim_puk text,
    data_sim_serial text,
    active boolean DEFAULT true NOT NULL,
    created_by uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT customers_assistance_contract_annual_fee_check CHECK (((assistance_contract_annual_fee IS NULL) OR ((assistance_contract_annual_fee >= (0)::numeric) AND (assistance_contract_annual_fee <= 9999999999.99))))
);


ALTER TABLE public.customers OWNER TO postgres;

--
-- Name: self_ticketing_customer_name(public.customers); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.self_ticketing_customer_name(c public.customers) RETURNS text
    LANGUAGE sql STABLE
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select case when c.customer_type = 'company'
              then coalesce(nullif(btrim(c.company_name), ''), 'Azienda senza nome')
              else coalesce(nullif(btrim(concat_ws(' ', nullif(btrim(c.first_name), ''), nullif(btrim(c.last_name), ''))), ''),
                            'Cliente senza nome') end
$$;


ALTER FUNCTION public.self_ticketing_customer_name(c public.customers) OWNER TO postgres;

--
-- Name: self_ticketing_message_access(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.self_ticketing_message_access(p_ticket_id uuid) RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
declare
  v_ticket public.self_tickets;
  v_role text;
begin
  select t.* into v_ticket from public.self_tickets t where t.id = p_ticket_id;
  if v_ticket.id is null then
    raise exception 'Accesso negato.' using errcode = '42501';
  end if;
  if public.is_company_member(v_ticket.company_id) then
    if not public.member_feature_allowed(v_ticket.company_id, 'tickets.view') then
      raise exception 'Accesso negato.' using errcode = '42501';
    end if;
    v_role := 'staff';
  elsif public.self_ticketing_contact_account(v_ticket.company_id, v_ticket.customer_id) is not null then
    if v_ticket.assigned_to is null then
      raise exception 'ticket_technician_required' using errcode = 'P0001';
    end if;
    v_role := 'contact';
  else
    raise exception 'Accesso negato.' using errcode = '42501';
  end if;
  return jsonb_build_object('companyId', v_ticket.company_id, 'ticketId', v_ticket.id, 'participant', v_role);
end
$$;


ALTER FUNCTION public.self_ticketing_message_access(p_ticket_id uuid) OWNER TO postgres;

--
-- Name: self_ticketing_require_accounts(uuid, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.self_ticketing_require_accounts(p_company_id uuid, p_customer_id uuid) RETURNS void
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  if p_company_id is null or p_customer_id is null
     or not public.has_company_role(p_company_id, array['owner', 'admin'])
     or not public.member_feature_allowed(p_company_id, 'tickets.accounts')
     or not exists (select 1 from public.customers c where c.id = p_customer_id and c.company_id = p_company_id) then
    raise exception 'Accesso negato.' using errcode = '42501';
  end if;
end
$$;


ALTER FUNCTION public.self_ticketing_require_accounts(p_company_id uuid, p_customer_id uuid) OWNER TO postgres;

--
-- Name: self_ticketing_reserve_invitation(uuid, uuid, text); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.self_ticketing_reserve_invitation(p_company_id uuid, p_customer_id uuid, p_email text) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
declare
  v_email text := lower(p_email);
  v_account public.self_ticketing_accounts;
begin
  if not public.email_address_valid(p_email) then
    raise exception 'invalid_email' using errcode = 'P0001';
  end if;
  perform public.self_ticketing_require_accounts(p_company_id, p_customer_id);
  if not public.self_ticketing_contract_active(p_customer_id) then
    raise exception 'active_contract_required' using errcode = 'P0001';
  end if;
  select a.* into v_account from public.self_ticketing_accounts a
  where a.company_id = p_company_id and a.customer_id = p_customer_id and a.email = v_email
  for update;
  if v_account.status = 'active' then
    raise exception 'account_already_active' using errcode = 'P0001';
  end if;
  if v_account.sent_at is not null and v_account.sent_at > now() - interval '2 minutes' then
    raise exception 'invite_rate_limited' using errcode = 'P0001';
  end if;
  insert into public.self_ticketing_accounts as a (company_id, customer_id, email, invited_by)
  values (p_company_id, p_customer_id, v_email, auth.uid())
  on conflict (company_id, customer_id, email) do update set
    status = 'invited', invited_at = now(), reserved_until = now() + interval '7 days', sent_at = null,
    invited_by = auth.uid(), user_id = null, activated_at = null, revoked_at = null
  returning a.* into v_account;
  return jsonb_build_object(
    'accountId', v_account.id, 'email', v_account.email,
    'companyName', (select co.name from public.companies co where co.id = p_company_id),
    'customerName', (select public.self_ticketing_customer_name(c) from public.customers c where c.id = p_customer_id));
end
$$;


ALTER FUNCTION public.self_ticketing_reserve_invitation(p_company_id uuid, p_customer_id uuid, p_email text) OWNER TO postgres;

--
-- Name: self_ticketing_uuid(jsonb, text); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.self_ticketing_uuid(p_input jsonb, p_key text) RETURNS uuid
    LANGUAGE plpgsql IMMUTABLE
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  if jsonb_typeof(p_input -> p_key) <> 'string' then
    return null;
  end if;
  return (p_input ->> p_key)::uuid;
exception when invalid_text_representation then
  return null;
end
$$;


ALTER FUNCTION public.self_ticketing_uuid(p_input jsonb, p_key text) OWNER TO postgres;

--
-- Name: server_audit(uuid, text, text, text, jsonb); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.server_audit(p_company_id uuid, p_event text, p_entity text, p_entity_id text, p_metadata jsonb) RETURNS void
    LANGUAGE sql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  insert into public.audit_events (company_id, actor_user_id, actor_email, event_type, entity_type, entity_id, metadata)
  values (p_company_id, auth.uid(), auth.jwt() ->> 'email', p_event, p_entity, p_entity_id, coalesce(p_metadata, '{}'))
$$;


ALTER FUNCTION public.server_audit(p_company_id uuid, p_event text, p_entity text, p_entity_id text, p_metadata jsonb) OWNER TO postgres;

--
-- Name: server_nodes_operator_logged(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.server_nodes_operator_logged() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  if not coalesce(public.is_platform_developer(auth.uid()), false)
     or (new.status is not distinct from old.status and new.disabled_at is not distinct from old.disabled_at) then
    return null;
  end if;
  perform public.operator_platform_log('server_disabled', 'servers', 'Server disabilitato dalla console.',
    jsonb_build_object('server_id', new.id, 'company_id', new.company_id));
  perform public.server_audit(new.company_id, 'server.disabled', 'server', new.id::text,
    jsonb_build_object('by', 'platform_operator'));
  return null;
end
$$;


ALTER FUNCTION public.server_nodes_operator_logged() OWNER TO postgres;

--
-- Name: server_nodes_release_destination(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.server_nodes_release_destination() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $_$
begin
  if tg_op = 'UPDATE' and (new.disabled_at is null and new.status <> 'disabled') then
    return new;
  end if;
  if to_regclass('relay.document_servers') is not null then
    execute 'update relay.document_servers set available = false where id = $1' using old.id;
  end if;
  return coalesce(new, old);
end
$_$;


ALTER FUNCTION public.server_nodes_release_destination() OWNER TO postgres;

--
-- Name: server_require_administrator(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.server_require_administrator(p_company_id uuid) RETURNS void
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  if not coalesce(public.has_company_role(p_company_id, array['owner', 'admin']), false) then
    raise exception 'Solo il proprietario o un amministratore può gestire i Server.' using errcode = '42501';
  end if;
end
$$;


ALTER FUNCTION public.server_require_administrator(p_company_id uuid) OWNER TO postgres;

--
-- Name: session_device_approved(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.session_device_approved(p_company_id uuid) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $_$
  select auth.uid() is not null
    and exists (
      select 1 from auth.sessions a
      where a.id = case when (auth.jwt() ->> 'session_id') ~* '^[0-9a-f]{8}-([0-9a-f]{4}-){3}[0-9a-f]{12}$'
                        then (auth.jwt() ->> 'session_id')::uuid end
        and a.user_id = auth.uid())
    and (
      public.is_platform_developer(auth.uid())
      or exists (
        select 1 from public.app_device_sessions s
        join public.app_devices d on d.id = s.device_id
        where s.session_id = auth.jwt() ->> 'session_id' and s.company_id = p_company_id
          and s.user_id = auth.uid() and d.company_id = p_company_id and d.user_id = auth.uid()
          and d.state = 'approved'))
$_$;


ALTER FUNCTION public.session_device_approved(p_company_id uuid) OWNER TO postgres;

--
-- Name: site_in_company(uuid, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.site_in_company(p_site_id uuid, p_company_id uuid) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select public.is_company_member(p_company_id)
     and exists (select 1 from public.sites s where s.id = p_site_id and s.company_id = p_company_id)
$$;


ALTER FUNCTION public.site_in_company(p_site_id uuid, p_company_id uuid) OWNER TO postgres;

--
-- Name: site_survey_editable(uuid, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.site_survey_editable(p_site_survey_id uuid, p_company_id uuid) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select public.member_feature_allowed(p_company_id, 'can_edit_site_surveys')
     and exists (select 1 from public.site_surveys s where s.id = p_site_survey_id and s.company_id = p_company_id)
$$;


ALTER FUNCTION public.site_survey_editable(p_site_survey_id uuid, p_company_id uuid) OWNER TO postgres;

--
-- Name: site_survey_estimate_requests_guard(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.site_survey_estimate_requests_guard() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  if current_user <> 'authenticated' or auth.uid() is null then
    return new;
  end if;
  if tg_op = 'INSERT' then
    new.created_by := auth.uid();
    new.created_at := now();
    new.submitted_at := null;
    new.submitted_by := null;
  else
    new.id := old.id;
    new.company_id := old.company_id;
    new.site_survey_id := old.site_survey_id;
    new.created_by := old.created_by;
    new.created_at := old.created_at;
    new.submitted_at := old.submitted_at;
    new.submitted_by := old.submitted_by;
  end if;
  new.updated_at := now();
  if new.status = 'submitted' and (tg_op = 'INSERT' or old.status is distinct from 'submitted') then
    new.submitted_at := now();
    new.submitted_by := auth.uid();
  end if;
  if new.report_storage_path is not null
     and left(new.report_storage_path, char_length(new.company_id::text || '/site_surveys/' || new.site_survey_id::text
                                                    || '/estimate_requests/' || new.id::text || '/'))
         <> new.company_id::text || '/site_surveys/' || new.site_survey_id::text || '/estimate_requests/'
            || new.id::text || '/' then
    raise exception 'Percorso della scheda non valido.' using errcode = '42501';
  end if;
  return new;
end;
$$;


ALTER FUNCTION public.site_survey_estimate_requests_guard() OWNER TO postgres;

--
-- Name: site_survey_in_company(uuid, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.site_survey_in_company(p_site_survey_id uuid, p_company_id uuid) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select public.is_company_member(p_company_id)
     and exists (select 1 from public.site_surveys s where s.id = p_site_survey_id and s.company_id = p_company_id)
$$;


ALTER FUNCTION public.site_survey_in_company(p_site_survey_id uuid, p_company_id uuid) OWNER TO postgres;

--
-- Name: site_survey_link_valid(uuid, uuid, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.site_survey_link_valid(p_site_survey_id uuid, p_company_id uuid, p_customer_id uuid) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select public.is_company_member(p_company_id)
     and (p_site_survey_id is null
          or exists (select 1 from public.site_surveys s
                     where s.id = p_site_survey_id and s.company_id = p_company_id))
$$;


ALTER FUNCTION public.site_survey_link_valid(p_site_survey_id uuid, p_company_id uuid, p_customer_id uuid) OWNER TO postgres;

--
-- Name: site_surveys_guard(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.site_surveys_guard() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  if current_user <> 'authenticated' or auth.uid() is null then
    return new;
  end if;
  if tg_op = 'INSERT' then
    if new.converted_work_order_id is not null or new.status = 'converted' then
      raise exception 'Un sopralluogo si converte solo con la conversione in cliente e commessa.'
        using errcode = '42501';
    end if;
    new.created_by := auth.uid();
    new.created_at := now();
  else
    if new.converted_work_order_id is distinct from old.converted_work_order_id
       or (new.status = 'converted' and old.status is distinct from 'converted') then
      raise exception 'Un sopralluogo si converte solo con la conversione in cliente e commessa.'
        using errcode = '42501';
    end if;
    new.id := old.id;
    new.company_id := old.company_id;
    new.created_by := old.created_by;
    new.created_at := old.created_at;
  end if;
  return new;
end;
$$;


ALTER FUNCTION public.site_surveys_guard() OWNER TO postgres;

--
-- Name: site_surveys_rules(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.site_surveys_rules() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $$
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


ALTER FUNCTION public.site_surveys_rules() OWNER TO postgres;

--
-- Name: statistics_survey_counts(uuid, text); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.statistics_survey_counts(p_company_id uuid, p_time_zone text) RETURNS jsonb
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select case when coalesce(public.member_feature_allowed(p_company_id, 'statistics.view'), false)
                   and coalesce(public.member_feature_allowed(p_company_id, 'can_view_site_surveys'), false) then coalesce((
      select jsonb_agg(jsonb_build_object('year', g.y, 'month', g.m, 'count', g.n) order by g.y, g.m)
      from (
        select extract(year from coalesce(s.scheduled_at, s.created_at) at time zone p_time_zone)::integer as y,
               extract(month from coalesce(s.scheduled_at, s.created_at) at time zone p_time_zone)::integer as m,
               count(*)::integer as n
        from public.site_surveys s
        where s.company_id = p_company_id
        group by 1, 2) g), '[]'::jsonb)
  else '[]'::jsonb end
$$;


ALTER FUNCTION public.statistics_survey_counts(p_company_id uuid, p_time_zone text) OWNER TO postgres;

--
-- Name: support_audit(uuid, text, uuid, text, jsonb); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.support_audit(p_company_id uuid, p_event_type text, p_request_id uuid, p_label text, p_metadata jsonb) RETURNS void
    LANGUAGE sql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  insert into public.audit_events (company_id, actor_user_id, actor_email, event_type, entity_type, entity_id,
                                   entity_label, metadata)
  values (p_company_id, auth.uid(), (select u.email from auth.users u where u.id = auth.uid()), p_event_type,
          'support_request', p_request_id::text, p_label, coalesce(p_metadata, '{}'::jsonb))
$$;


ALTER FUNCTION public.support_audit(p_company_id uuid, p_event_type text, p_request_id uuid, p_label text, p_metadata jsonb) OWNER TO postgres;

--
-- Name: support_platform_log(text, text, uuid, jsonb); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.support_platform_log(p_event_type text, p_message text, p_request_id uuid, p_metadata jsonb) RETURNS void
    LANGUAGE sql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  insert into public.platform_logs (event_type, severity, source, message, metadata, actor_user_id, support_request_id)
  values (p_event_type, 'info', 'support_access', p_message, coalesce(p_metadata, '{}'::jsonb), auth.uid(), p_request_id)
$$;


ALTER FUNCTION public.support_platform_log(p_event_type text, p_message text, p_request_id uuid, p_metadata jsonb) OWNER TO postgres;

--
-- Name: support_requests; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.support_requests (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    company_id uuid NOT NULL,
    status text DEFAULT 'pending'::text NOT NULL,
    reason text,
    scopes text[] NOT NULL,
    requested_duration_minutes integer NOT NULL,
    created_by uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    approved_by uuid,
    approved_at timestamp with time zone,
    expires_at timestamp with time zone,
    revoked_by uuid,
    revoked_at timestamp with time zone,
    CONSTRAINT support_requests_check CHECK (((status <> 'active'::text) OR ((approved_at IS NOT NULL) AND (expires_at IS NOT NULL)))),
    CONSTRAINT support_requests_reason_check CHECK (((reason IS NULL) OR (char_length(reason) <= 500))),
    CONSTRAINT support_requests_requested_duration_minutes_check CHECK ((requested_duration_minutes = ANY (ARRAY[30, 60, 120, 240, 480]))),
    CONSTRAINT support_requests_scopes_check CHECK ((((cardinality(scopes) >= 1) AND (cardinality(scopes) <= 5)) AND (scopes <@ ARRAY['diagnostics'::text, 'customers'::text, 'systems'::text, 'interventions'::text, 'documents'::text]))),
    CONSTRAINT support_requests_status_check CHECK ((status = ANY (ARRAY['pending'::text, 'active'::text, 'revoked'::text])))
);


ALTER TABLE public.support_requests OWNER TO postgres;

--
-- Name: support_request_json(public.support_requests); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.support_request_json(p_request public.support_requests) RETURNS jsonb
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select jsonb_build_object(
    'id', p_request.id,
    'company_id', p_request.company_id,
    'company_name', (select c.name from public.companies c where c.id = p_request.company_id),
    'status', case when p_request.status = 'active' and p_request.expires_at <= now() then 'expired'
                   when public.support_request_lapsed(p_request) then 'expired'
                   else p_request.status end,
    'reason', p_request.reason,
    'scopes', to_jsonb(p_request.scopes),
    'requested_duration_minutes', p_request.requested_duration_minutes,
    'created_at', p_request.created_at,
    'approved_at', p_request.approved_at,
    'expires_at', case when public.support_request_lapsed(p_request) then p_request.created_at + interval '24 hours'
                       else p_request.expires_at end)
$$;


ALTER FUNCTION public.support_request_json(p_request public.support_requests) OWNER TO postgres;

--
-- Name: support_request_lapsed(public.support_requests); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.support_request_lapsed(p_request public.support_requests) RETURNS boolean
    LANGUAGE sql STABLE
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select p_request.status = 'pending' and p_request.created_at <= now() - interval '24 hours'
$$;


ALTER FUNCTION public.support_request_lapsed(p_request public.support_requests) OWNER TO postgres;

--
-- Name: support_request_readable(uuid, text); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.support_request_readable(p_request_id uuid, p_scope text) RETURNS public.support_requests
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
declare
  v_row public.support_requests;
begin
  perform public.require_platform_developer();
  select * into v_row from public.support_requests where id = p_request_id;
  if not found or v_row.status <> 'active' or v_row.expires_at is null or v_row.expires_at <= now() then
    raise exception 'Accesso assistenza non attivo.' using errcode = '42501';
  end if;
  if p_scope is not null and not (p_scope = any (v_row.scopes)) then
    raise exception 'Area non autorizzata per questa sessione.' using errcode = '42501';
  end if;
  return v_row;
end
$$;


ALTER FUNCTION public.support_request_readable(p_request_id uuid, p_scope text) OWNER TO postgres;

--
-- Name: support_requests_listed(uuid, integer); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.support_requests_listed(p_company_id uuid, p_limit integer) RETURNS jsonb
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select coalesce(jsonb_agg(public.support_request_json(r) order by r_open desc, (r).created_at desc, (r).id), '[]'::jsonb)
  from (
    (select s, true as open from public.support_requests s
     where (p_company_id is null or s.company_id = p_company_id)
       and ((s.status = 'pending' and not public.support_request_lapsed(s))
            or (s.status = 'active' and s.expires_at > now())))
    union all
    (select s, false from public.support_requests s
     where (p_company_id is null or s.company_id = p_company_id)
       and not ((s.status = 'pending' and not public.support_request_lapsed(s))
                or (s.status = 'active' and s.expires_at > now()))
     order by s.created_at desc, s.id
     limit p_limit)
  ) listed(r, r_open)
$$;


ALTER FUNCTION public.support_requests_listed(p_company_id uuid, p_limit integer) OWNER TO postgres;

--
-- Name: system_in_company(uuid, uuid, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.system_in_company(p_system_id uuid, p_customer_id uuid, p_company_id uuid) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select public.is_company_member(p_company_id)
     and exists (select 1 from public.systems s
                 where s.id = p_system_id and s.customer_id = p_customer_id and s.company_id = p_company_id)
$$;


ALTER FUNCTION public.system_in_company(p_system_id uuid, p_customer_id uuid, p_company_id uuid) OWNER TO postgres;

--
-- Name: systems_keep_owner(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.systems_keep_owner() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  new.company_id := old.company_id;
  new.created_by := old.created_by;
  new.created_at := old.created_at;
  return new;
end
$$;


ALTER FUNCTION public.systems_keep_owner() OWNER TO postgres;

--
-- Name: systems_move_devices(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.systems_move_devices() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  update public.devices set customer_id = new.customer_id where system_id = new.id;
  return null;
end
$$;


ALTER FUNCTION public.systems_move_devices() OWNER TO postgres;

--
-- Name: systems_move_vault_entries(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.systems_move_vault_entries() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  update public.vault_entries set customer_id = new.customer_id where system_id = new.id;
  return null;
end
$$;


ALTER FUNCTION public.systems_move_vault_entries() OWNER TO postgres;

--
-- Name: systems_set_author(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.systems_set_author() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  if auth.uid() is not null then
    new.created_by := auth.uid();
    new.created_at := now();
  end if;
  return new;
end
$$;


ALTER FUNCTION public.systems_set_author() OWNER TO postgres;

--
-- Name: tenant_create_support_request(uuid, text, text[], integer); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.tenant_create_support_request(p_company_id uuid, p_reason text, p_scopes text[], p_duration_minutes integer) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
declare
  v_reason text := nullif(btrim(p_reason), '');
  v_scopes text[];
  v_row public.support_requests;
begin
  if p_company_id is null or not public.has_company_role(p_company_id, array['owner', 'admin']) then
    raise exception 'Solo proprietario e amministratori possono autorizzare l''assistenza.' using errcode = '42501';
  end if;
  if v_reason is not null and char_length(v_reason) > 500 then
    raise exception 'Il motivo può contenere al massimo 500 caratteri.' using errcode = '22023';
  end if;
  -- Kept in the order chosen, each key once.
  select array_agg(s.key order by s.ord) into v_scopes
  from (select key, min(ord) as ord
        from unnest(coalesce(p_scopes, '{}'::text[])) with ordinality as u(key, ord) group by key) s;
  if v_scopes is null
     or not (v_scopes <@ array['diagnostics', 'customers', 'systems', 'interventions', 'documents']) then
    raise exception 'Aree di assistenza non valide.' using errcode = '22023';
  end if;
  if p_duration_minutes is null or p_duration_minutes not in (30, 60, 120, 240, 480) then
    raise exception 'Durata di assistenza non valida.' using errcode = '22023';
  end if;
  insert into public.support_requests (company_id, reason, scopes, requested_duration_minutes, created_by)
  values (p_company_id, v_reason, v_scopes, p_duration_minutes, auth.uid())
  returning * into v_row;
  perform public.support_audit(p_company_id, 'support.request', v_row.id, null,
                               jsonb_build_object('scopes', to_jsonb(v_scopes), 'duration_minutes', p_duration_minutes));
  return public.support_request_json(v_row);
end
$$;


ALTER FUNCTION public.tenant_create_support_request(p_company_id uuid, p_reason text, p_scopes text[], p_duration_minutes integer) OWNER TO postgres;

--
-- Name: tenant_revoke_support_access(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.tenant_revoke_support_access(p_request_id uuid) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
declare
  v_row public.support_requests;
begin
  select * into v_row from public.support_requests where id = p_request_id for update;
  if not found or not public.has_company_role(v_row.company_id, array['owner', 'admin']) then
    raise exception 'Solo proprietario e amministratori possono revocare l''assistenza.' using errcode = '42501';
  end if;
  if v_row.status = 'revoked' then
    raise exception 'La richiesta è già revocata.' using errcode = '22023';
  end if;
  update public.support_requests
  set status = 'revoked', revoked_at = now(), revoked_by = auth.uid()
  where id = v_row.id returning * into v_row;
  perform public.support_audit(v_row.company_id, 'support.revoke', v_row.id, null, '{}'::jsonb);
  return public.support_request_json(v_row);
end
$$;


ALTER FUNCTION public.tenant_revoke_support_access(p_request_id uuid) OWNER TO postgres;

--
-- Name: tenant_support_requests(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.tenant_support_requests(p_company_id uuid) RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  if p_company_id is null or not public.is_company_member(p_company_id) then
    raise exception 'Accesso non consentito.' using errcode = '42501';
  end if;
  return public.support_requests_listed(p_company_id, 100);
end
$$;


ALTER FUNCTION public.tenant_support_requests(p_company_id uuid) OWNER TO postgres;

--
-- Name: text_is_blank(text); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.text_is_blank(p_text text) RETURNS boolean
    LANGUAGE sql IMMUTABLE PARALLEL SAFE
    SET search_path TO 'pg_catalog', 'pg_temp'
    AS $_$
  select p_text is null
      or p_text ~ ('^[\u0001-\u0020\u007f-\u00a0\u00ad\u0600-\u0605\u061c\u06dd\u070f\u0890\u0891\u08e2'
                   '\u1680\u180e\u2000-\u200f\u2028-\u202f\u205f-\u2064\u2066-\u206f\u3000\ufeff\ufff9-\ufffb'
                   '\U000110bd\U000110cd\U00013430-\U00013438\U0001bca0-\U0001bca3\U0001d173-\U0001d17a'
                   '\U000e0001\U000e0020-\U000e007f]*$')
$_$;


ALTER FUNCTION public.text_is_blank(p_text text) OWNER TO postgres;

--
-- Name: touch_updated_at(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.touch_updated_at() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  new.updated_at := now();
  return new;
end
$$;


ALTER FUNCTION public.touch_updated_at() OWNER TO postgres;

--
-- Name: update_company_member_profile(uuid, uuid, text, text); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.update_company_member_profile(p_company_id uuid, p_user_id uuid, p_first_name text, p_last_name text) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  if not (p_user_id = auth.uid() and public.is_company_member(p_company_id)) then
    perform public.require_company_administrator(p_company_id);
  end if;
  perform public.require_active_company_member(p_company_id, p_user_id);
  update public.company_members set first_name = p_first_name, last_name = p_last_name, updated_at = now()
  where company_id = p_company_id and user_id = p_user_id;
end
$$;


ALTER FUNCTION public.update_company_member_profile(p_company_id uuid, p_user_id uuid, p_first_name text, p_last_name text) OWNER TO postgres;

--
-- Name: update_company_member_technician_flag(uuid, uuid, boolean); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.update_company_member_technician_flag(p_company_id uuid, p_user_id uuid, p_is_technician boolean) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  perform public.require_company_administrator(p_company_id);
  perform public.require_active_company_member(p_company_id, p_user_id);
  update public.company_members
  set is_technician = coalesce(p_is_technician, false), is_technician_set_by = auth.uid(), updated_at = now()
  where company_id = p_company_id and user_id = p_user_id;
end
$$;


ALTER FUNCTION public.update_company_member_technician_flag(p_company_id uuid, p_user_id uuid, p_is_technician boolean) OWNER TO postgres;

--
-- Name: update_customer_with_rental(uuid, uuid, jsonb, boolean, jsonb, integer); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.update_customer_with_rental(p_company_id uuid, p_customer_id uuid, p_customer jsonb, p_has_rental boolean, p_data_sim jsonb, p_contract_year integer) RETURNS jsonb
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $$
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


ALTER FUNCTION public.update_customer_with_rental(p_company_id uuid, p_customer_id uuid, p_customer jsonb, p_has_rental boolean, p_data_sim jsonb, p_contract_year integer) OWNER TO postgres;

--
-- Name: user_active_in_company(uuid, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.user_active_in_company(p_user_id uuid, p_company_id uuid) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select public.is_company_member(p_company_id)
     and exists (select 1 from public.company_members m
                 where m.company_id = p_company_id and m.user_id = p_user_id and m.active)
$$;


ALTER FUNCTION public.user_active_in_company(p_user_id uuid, p_company_id uuid) OWNER TO postgres;

--
-- Name: user_presence_stamp(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.user_presence_stamp() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  if auth.uid() is not null then
    new.last_seen_at := now();
  end if;
  return new;
end
$$;


ALTER FUNCTION public.user_presence_stamp() OWNER TO postgres;

--
-- Name: vault_access_level(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.vault_access_level(p_company_id uuid) RETURNS text
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select case when v.level in ('view', 'edit', 'admin') then v.level else 'none' end
  from (select public.current_member_permission(p_company_id) ->> 'vault_access' as level) v
$$;


ALTER FUNCTION public.vault_access_level(p_company_id uuid) OWNER TO postgres;

--
-- Name: vault_caller_holds_key(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.vault_caller_holds_key(p_company_id uuid) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select public.is_company_member(p_company_id) and exists (
    select 1 from public.vault_devices d
    join public.vault_key_envelopes e on e.device_id = d.id and e.company_id = d.company_id
    where d.company_id = p_company_id and d.user_id = auth.uid() and d.approved and not d.revoked
      and e.key_version = public.vault_key_version_of(p_company_id))
$$;


ALTER FUNCTION public.vault_caller_holds_key(p_company_id uuid) OWNER TO postgres;

--
-- Name: vault_device_is_own(uuid, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.vault_device_is_own(p_device_id uuid, p_company_id uuid) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select public.is_company_member(p_company_id) and exists (
    select 1 from public.vault_devices d
    where d.id = p_device_id and d.company_id = p_company_id and d.user_id = auth.uid())
$$;


ALTER FUNCTION public.vault_device_is_own(p_device_id uuid, p_company_id uuid) OWNER TO postgres;

--
-- Name: vault_device_request_push(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.vault_device_request_push() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
begin
  if not new.approved and not new.revoked then
    perform public.queue_company_activity(new.company_id,
      array(select a from unnest(public.company_vault_administrators(new.company_id)) a where a <> new.user_id),
      'devices', new.id);
  end if;
  return null;
end
$$;


ALTER FUNCTION public.vault_device_request_push() OWNER TO postgres;

--
-- Name: vault_devices_guard(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.vault_devices_guard() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $$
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


ALTER FUNCTION public.vault_devices_guard() OWNER TO postgres;

--
-- Name: vault_entries_guard(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.vault_entries_guard() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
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


ALTER FUNCTION public.vault_entries_guard() OWNER TO postgres;

--
-- Name: vault_envelope_write_allowed(uuid, uuid, integer); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.vault_envelope_write_allowed(p_company_id uuid, p_device_id uuid, p_key_version integer) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select public.vault_level_allows(p_company_id, 'admin')
     and exists (select 1 from public.vault_devices d
                 where d.id = p_device_id and d.company_id = p_company_id and d.approved and not d.revoked)
     and p_key_version = public.vault_key_version_of(p_company_id)
     and (not public.vault_initialised(p_company_id) or public.vault_caller_holds_key(p_company_id))
$$;


ALTER FUNCTION public.vault_envelope_write_allowed(p_company_id uuid, p_device_id uuid, p_key_version integer) OWNER TO postgres;

--
-- Name: vault_initialised(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.vault_initialised(p_company_id uuid) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select public.is_company_member(p_company_id)
     and exists (select 1 from public.vault_key_envelopes e where e.company_id = p_company_id)
$$;


ALTER FUNCTION public.vault_initialised(p_company_id uuid) OWNER TO postgres;

--
-- Name: vault_key_envelopes_guard(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.vault_key_envelopes_guard() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $$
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


ALTER FUNCTION public.vault_key_envelopes_guard() OWNER TO postgres;

--
-- Name: vault_key_state_guard(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.vault_key_state_guard() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $$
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


ALTER FUNCTION public.vault_key_state_guard() OWNER TO postgres;

--
-- Name: vault_key_version_of(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.vault_key_version_of(p_company_id uuid) RETURNS integer
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select case when public.is_company_member(p_company_id) then
    coalesce((select s.key_version from public.vault_key_state s where s.company_id = p_company_id), 1) end
$$;


ALTER FUNCTION public.vault_key_version_of(p_company_id uuid) OWNER TO postgres;

--
-- Name: vault_level_allows(uuid, text); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.vault_level_allows(p_company_id uuid, p_level text) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select case p_level
    when 'view' then public.vault_access_level(p_company_id) in ('view', 'edit', 'admin')
    when 'edit' then public.vault_access_level(p_company_id) in ('edit', 'admin')
    when 'admin' then public.vault_access_level(p_company_id) = 'admin'
    else false end
$$;


ALTER FUNCTION public.vault_level_allows(p_company_id uuid, p_level text) OWNER TO postgres;

--
-- Name: vault_lock_key_state(uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.vault_lock_key_state(p_company_id uuid) RETURNS integer
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
declare
  v_version integer;
begin
  insert into public.vault_key_state (company_id, key_version, updated_by)
  values (p_company_id, 1, auth.uid()) on conflict (company_id) do nothing;
  select key_version into v_version from public.vault_key_state where company_id = p_company_id for update;
  return v_version;
end
$$;


ALTER FUNCTION public.vault_lock_key_state(p_company_id uuid) OWNER TO postgres;

--
-- Name: work_order_link_valid(uuid, uuid, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.work_order_link_valid(p_work_order_id uuid, p_company_id uuid, p_customer_id uuid) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select public.is_company_member(p_company_id)
     and (p_work_order_id is null
          or exists (select 1 from public.work_orders w
                     where w.id = p_work_order_id and w.company_id = p_company_id
                       and w.customer_id is not distinct from p_customer_id))
$$;


ALTER FUNCTION public.work_order_link_valid(p_work_order_id uuid, p_company_id uuid, p_customer_id uuid) OWNER TO postgres;

--
-- Name: work_order_quote_valid(uuid, uuid, uuid); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.work_order_quote_valid(p_work_order_id uuid, p_company_id uuid, p_document_id uuid) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
  select public.is_company_member(p_company_id)
     and (p_document_id is null
          or exists (select 1 from public.documents d
                     where d.id = p_document_id and d.company_id = p_company_id
                       and d.work_order_id = p_work_order_id))
$$;


ALTER FUNCTION public.work_order_quote_valid(p_work_order_id uuid, p_company_id uuid, p_document_id uuid) OWNER TO postgres;

--
-- Name: work_orders_guard(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION public.work_orders_guard() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO 'public', 'pg_temp'
    AS $$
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


ALTER FUNCTION public.work_orders_guard() OWNER TO postgres;

--
-- Name: chat_message_push(); Type: FUNCTION; Schema: relay; Owner: postgres
--

CREATE FUNCTION relay.chat_message_push() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'relay', 'pg_temp'
    AS $_$
begin
  perform relay.enqueue_push(
    new.company_id,
    array[case when new.sender = new.user_a then new.user_b else new.user_a end],
    'communications',
    jsonb_build_object(
      'kind', 'company_communication',
      'companyId', new.company_id::text,
      'roomId', '!dm_' || replace(new.user_a::text, '-', '') || '_' || replace(new.user_b::text, '-', ''),
      'eventId', '$' || new.id::text));
  return null;
end
$_$;


ALTER FUNCTION relay.chat_message_push() OWNER TO postgres;

--
-- Name: chat_room_message_push(); Type: FUNCTION; Schema: relay; Owner: postgres
--

CREATE FUNCTION relay.chat_room_message_push() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'relay', 'pg_temp'
    AS $_$
declare
  v_kind text;
  v_users uuid[];
begin
  select kind into v_kind from relay.chat_rooms where id = new.room_id;
  if v_kind = 'board' then
    select coalesce(array_agg(m.user_id), '{}') into v_users
    from public.company_members m
    where m.company_id = new.company_id and m.active and m.user_id <> new.sender;
  else
    select coalesce(array_agg(m.user_id), '{}') into v_users
    from relay.chat_room_members m
    where m.room_id = new.room_id and m.user_id <> new.sender;
  end if;
  if cardinality(v_users) > 0 then
    perform relay.enqueue_push(
      new.company_id,
      v_users,
      'communications',
      jsonb_build_object(
        'kind', 'company_communication',
        'companyId', new.company_id::text,
        'roomId', '!' || new.room_id,
        'eventId', '$' || new.id::text));
  end if;
  return null;
end
$_$;


ALTER FUNCTION relay.chat_room_message_push() OWNER TO postgres;

--
-- Name: enqueue_push(uuid, uuid[], text, jsonb); Type: FUNCTION; Schema: relay; Owner: postgres
--

CREATE FUNCTION relay.enqueue_push(p_company_id uuid, p_user_ids uuid[], p_category text, p_data jsonb) RETURNS integer
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'relay', 'pg_temp'
    AS $$
declare
  v_count integer;
begin
  insert into relay.push_queue (registration_id, data)
  select r.id, p_data
  from relay.push_registrations r
  where r.company_id = p_company_id
    and r.user_id = any (p_user_ids)
    and r.expires_at > now()
    and coalesce(r.categories ->> p_category, 'true') <> 'false';
  get diagnostics v_count = row_count;
  return v_count;
end
$$;


ALTER FUNCTION relay.enqueue_push(p_company_id uuid, p_user_ids uuid[], p_category text, p_data jsonb) OWNER TO postgres;

--
-- Name: extension(text); Type: FUNCTION; Schema: storage; Owner: postgres
--

CREATE FUNCTION storage.extension(name text) RETURNS text
    LANGUAGE sql IMMUTABLE
    AS $$
  select case when storage.filename(name) like '%.%'
              then reverse(split_part(reverse(storage.filename(name)), '.', 1)) else '' end
$$;


ALTER FUNCTION storage.extension(name text) OWNER TO postgres;

--
-- Name: filename(text); Type: FUNCTION; Schema: storage; Owner: postgres
--

CREATE FUNCTION storage.filename(name text) RETURNS text
    LANGUAGE sql IMMUTABLE
    AS $$
  select (string_to_array(name, '/'))[array_length(string_to_array(name, '/'), 1)]
$$;


ALTER FUNCTION storage.filename(name text) OWNER TO postgres;

--
-- Name: foldername(text); Type: FUNCTION; Schema: storage; Owner: postgres
--

CREATE FUNCTION storage.foldername(name text) RETURNS text[]
    LANGUAGE sql IMMUTABLE
    AS $$
  select (string_to_array(name, '/'))[1:array_length(string_to_array(name, '/'), 1) - 1]
$$;


ALTER FUNCTION storage.foldername(name text) OWNER TO postgres;

--
-- Name: flow_state; Type: TABLE; Schema: auth; Owner: postgres
--

CREATE TABLE auth.flow_state (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    user_id uuid NOT NULL,
    auth_code_hash text NOT NULL,
    code_challenge text NOT NULL,
    code_challenge_method text NOT NULL,
    authentication_method text NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL
);


ALTER TABLE auth.flow_state OWNER TO postgres;

--
-- Name: one_time_tokens; Type: TABLE; Schema: auth; Owner: postgres
--

CREATE TABLE auth.one_time_tokens (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    user_id uuid NOT NULL,
    token_type text NOT NULL,
    token_hash text NOT NULL,
    code_challenge text,
    code_challenge_method text,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    pending_password text,
    pending_metadata jsonb
);


ALTER TABLE auth.one_time_tokens OWNER TO postgres;

--
-- Name: passkeys; Type: TABLE; Schema: auth; Owner: postgres
--

CREATE TABLE auth.passkeys (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    user_id uuid NOT NULL,
    credential_id bytea NOT NULL,
    public_key bytea NOT NULL,
    sign_count bigint DEFAULT 0 NOT NULL,
    aaguid bytea,
    friendly_name text,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    last_used_at timestamp with time zone
);


ALTER TABLE auth.passkeys OWNER TO postgres;

--
-- Name: refresh_tokens; Type: TABLE; Schema: auth; Owner: postgres
--

CREATE TABLE auth.refresh_tokens (
    id bigint NOT NULL,
    token_hash text NOT NULL,
    user_id uuid NOT NULL,
    session_id uuid NOT NULL,
    revoked boolean DEFAULT false NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL
);


ALTER TABLE auth.refresh_tokens OWNER TO postgres;

--
-- Name: refresh_tokens_id_seq; Type: SEQUENCE; Schema: auth; Owner: postgres
--

CREATE SEQUENCE auth.refresh_tokens_id_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;


ALTER TABLE auth.refresh_tokens_id_seq OWNER TO postgres;

--
-- Name: refresh_tokens_id_seq; Type: SEQUENCE OWNED BY; Schema: auth; Owner: postgres
--

ALTER SEQUENCE auth.refresh_tokens_id_seq OWNED BY auth.refresh_tokens.id;


--
-- Name: sessions; Type: TABLE; Schema: auth; Owner: postgres
--

CREATE TABLE auth.sessions (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    user_id uuid NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL
);


ALTER TABLE auth.sessions OWNER TO postgres;

--
-- Name: webauthn_challenges; Type: TABLE; Schema: auth; Owner: postgres
--

CREATE TABLE auth.webauthn_challenges (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    kind text NOT NULL,
    user_id uuid,
    challenge_hash text NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    expires_at timestamp with time zone NOT NULL,
    CONSTRAINT webauthn_challenges_kind_check CHECK ((kind = ANY (ARRAY['registration'::text, 'authentication'::text])))
);


ALTER TABLE auth.webauthn_challenges OWNER TO postgres;

--
-- Name: hardware_catalogue; Type: TABLE; Schema: local; Owner: postgres
--

CREATE TABLE local.hardware_catalogue (
    code text NOT NULL,
    status integer DEFAULT 200 NOT NULL,
    content_type text DEFAULT 'application/json'::text NOT NULL,
    body text NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT hardware_catalogue_body_check CHECK ((octet_length(body) <= 65536)),
    CONSTRAINT hardware_catalogue_code_check CHECK (((length(code) >= 1) AND (length(code) <= 512))),
    CONSTRAINT hardware_catalogue_status_check CHECK (((status >= 100) AND (status <= 599)))
);


ALTER TABLE local.hardware_catalogue OWNER TO postgres;

--
-- Name: outbox; Type: TABLE; Schema: local; Owner: postgres
--

CREATE TABLE local.outbox (
    id bigint NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    to_email text NOT NULL,
    subject text NOT NULL,
    body text NOT NULL,
    kind text NOT NULL,
    link text,
    from_name text,
    reply_to text,
    attachment_name text,
    attachment bytea
);


ALTER TABLE local.outbox OWNER TO postgres;

--
-- Name: outbox_id_seq; Type: SEQUENCE; Schema: local; Owner: postgres
--

CREATE SEQUENCE local.outbox_id_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;


ALTER TABLE local.outbox_id_seq OWNER TO postgres;

--
-- Name: outbox_id_seq; Type: SEQUENCE OWNED BY; Schema: local; Owner: postgres
--

ALTER SEQUENCE local.outbox_id_seq OWNED BY local.outbox.id;


--
-- Name: schema_migrations; Type: TABLE; Schema: local; Owner: postgres
--

CREATE TABLE local.schema_migrations (
    name text NOT NULL,
    applied_at timestamp with time zone DEFAULT now() NOT NULL
);


ALTER TABLE local.schema_migrations OWNER TO postgres;

--
-- Name: activities; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.activities (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    company_id uuid NOT NULL,
    customer_id uuid NOT NULL,
    work_order_id uuid,
    technician_user_id uuid,
    started_at timestamp with time zone,
    ended_at timestamp with time zone,
    work_description text NOT NULL,
    extra_materials text,
    notes text,
    created_by uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    billing_status text,
    CONSTRAINT activities_billing_status_check CHECK ((char_length(billing_status) <= 100)),
    CONSTRAINT activities_extra_materials_check CHECK ((char_length(extra_materials) <= 20000)),
    CONSTRAINT activities_notes_check CHECK ((char_length(notes) <= 20000)),
    CONSTRAINT activities_work_description_check CHECK (((char_length(btrim(work_description)) >= 1) AND (char_length(btrim(work_description)) <= 20000)))
);


ALTER TABLE public.activities OWNER TO postgres;

--
-- Name: alarm_areas; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.alarm_areas (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    company_id uuid NOT NULL,
    device_id uuid NOT NULL,
    area_number integer NOT NULL,
    name text NOT NULL,
    notes text,
    created_by uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL
);


ALTER TABLE public.alarm_areas OWNER TO postgres;

--
-- Name: alarm_zone_areas; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.alarm_zone_areas (
    "position" bigint NOT NULL,
    company_id uuid NOT NULL,
    device_id uuid NOT NULL,
    zone_id uuid NOT NULL,
    area_id uuid NOT NULL
);


ALTER TABLE public.alarm_zone_areas OWNER TO postgres;

--
-- Name: alarm_zone_areas_position_seq; Type: SEQUENCE; Schema: public; Owner: postgres
--

ALTER TABLE public.alarm_zone_areas ALTER COLUMN "position" ADD GENERATED ALWAYS AS IDENTITY (
    SEQUENCE NAME public.alarm_zone_areas_position_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1
);


--
-- Name: alarm_zones; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.alarm_zones (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    company_id uuid NOT NULL,
    device_id uuid NOT NULL,
    zone_number integer NOT NULL,
    name text NOT NULL,
    zone_type text,
    notes text,
    created_by uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL
);


ALTER TABLE public.alarm_zones OWNER TO postgres;

--
-- Name: app_device_sessions; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.app_device_sessions (
    session_id text NOT NULL,
    company_id uuid NOT NULL,
    user_id uuid NOT NULL,
    device_id uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL
);


ALTER TABLE public.app_device_sessions OWNER TO postgres;

--
-- Name: app_releases; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.app_releases (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    platform text NOT NULL,
    channel text DEFAULT 'stable'::text NOT NULL,
    version text NOT NULL,
    build_number integer DEFAULT 0 NOT NULL,
    download_url text,
    sha256 text,
    release_notes text,
    mandatory boolean DEFAULT false NOT NULL,
    minimum_version text,
    published_at timestamp with time zone,
    active boolean DEFAULT true NOT NULL,
    created_by uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT app_releases_build_number_check CHECK ((build_number >= 0)),
    CONSTRAINT app_releases_channel_check CHECK ((channel = ANY (ARRAY['developer'::text, 'beta'::text, 'stable'::text]))),
    CONSTRAINT app_releases_download_url_check CHECK (((char_length(download_url) <= 2000) AND ((download_url ~ '^https://[^\s/?#@]+(/[^\s]*)?$'::text) OR (download_url ~ '^http://(localhost|127\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}|\[::1\])(:[0-9]{1,5})?(/[^\s]*)?$'::text)))),
    CONSTRAINT app_releases_minimum_version_check CHECK (((char_length(minimum_version) <= 50) AND (minimum_version ~ '^[0-9]+(\.[0-9]+)*([-+][A-Za-z0-9]+(\.[A-Za-z0-9]+)*)*$'::text))),
    CONSTRAINT app_releases_platform_check CHECK ((platform = ANY (ARRAY['windows'::text, 'web'::text, 'android'::text, 'ios'::text]))),
    CONSTRAINT app_releases_release_notes_check CHECK ((char_length(release_notes) <= 10000)),
    CONSTRAINT app_releases_sha256_check CHECK ((sha256 ~ '^[0-9A-Fa-f]{64}$'::text)),
    CONSTRAINT app_releases_version_check CHECK (((char_length(version) <= 50) AND (version ~ '^[0-9]+(\.[0-9]+)*([-+][A-Za-z0-9]+(\.[A-Za-z0-9]+)*)*$'::text)))
);


ALTER TABLE public.app_releases OWNER TO postgres;

--
-- Name: audit_event_rules; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.audit_event_rules (
    event_type text NOT NULL,
    entity_type text NOT NULL,
    required_right text NOT NULL,
    label_source text,
    CONSTRAINT audit_event_rules_label_source_check CHECK ((label_source = ANY (ARRAY['customer'::text, 'document'::text, 'invitation'::text, 'count'::text, 'vault_entry'::text, 'vault_device'::text])))
);


ALTER TABLE public.audit_event_rules OWNER TO postgres;

--
-- Name: audit_events; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.audit_events (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    company_id uuid NOT NULL,
    actor_user_id uuid NOT NULL,
    actor_email text,
    event_type text NOT NULL,
    entity_type text NOT NULL,
    entity_id text,
    entity_label text,
    metadata jsonb DEFAULT '{}'::jsonb NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT audit_events_metadata_check CHECK ((jsonb_typeof(metadata) = 'object'::text))
);


ALTER TABLE public.audit_events OWNER TO postgres;

--
-- Name: calendar_conflicts; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.calendar_conflicts (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    company_id uuid NOT NULL,
    entry_id uuid NOT NULL,
    remote_event jsonb,
    reason text,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    connection_id uuid,
    CONSTRAINT calendar_conflicts_reason_check CHECK ((char_length(reason) <= 100)),
    CONSTRAINT calendar_conflicts_remote_event_check CHECK (((remote_event IS NULL) OR (octet_length((remote_event)::text) <= 65536)))
);


ALTER TABLE public.calendar_conflicts OWNER TO postgres;

--
-- Name: calendar_connection_secrets; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.calendar_connection_secrets (
    connection_id uuid NOT NULL,
    sealed text NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT calendar_connection_secrets_sealed_check CHECK ((char_length(sealed) <= 16384))
);


ALTER TABLE public.calendar_connection_secrets OWNER TO postgres;

--
-- Name: calendar_connections; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.calendar_connections (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    company_id uuid NOT NULL,
    provider text NOT NULL,
    calendar_name text,
    account_label text,
    sync_enabled boolean DEFAULT false NOT NULL,
    last_error text,
    last_synced_at timestamp with time zone,
    calendar_ref text NOT NULL,
    sync_lease_until timestamp with time zone,
    created_by uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT calendar_connections_account_label_check CHECK ((char_length(account_label) <= 320)),
    CONSTRAINT calendar_connections_calendar_name_check CHECK ((char_length(calendar_name) <= 300)),
    CONSTRAINT calendar_connections_calendar_ref_check CHECK (((char_length(calendar_ref) >= 1) AND (char_length(calendar_ref) <= 2048))),
    CONSTRAINT calendar_connections_last_error_check CHECK ((char_length(last_error) <= 100)),
    CONSTRAINT calendar_connections_provider_check CHECK ((provider = ANY (ARRAY['nextcloud'::text, 'icloud'::text, 'google'::text, 'microsoft365'::text])))
);


ALTER TABLE public.calendar_connections OWNER TO postgres;

--
-- Name: calendar_entries; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.calendar_entries (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    company_id uuid NOT NULL,
    source text DEFAULT 'appointment'::text NOT NULL,
    revision bigint DEFAULT 1 NOT NULL,
    event jsonb NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    push_pending boolean DEFAULT false NOT NULL,
    ical_uid text,
    CONSTRAINT calendar_entries_event_check CHECK (((jsonb_typeof(event) = 'object'::text) AND (octet_length((event)::text) <= 65536))),
    CONSTRAINT calendar_entries_ical_uid_check CHECK (((char_length(ical_uid) >= 1) AND (char_length(ical_uid) <= 1024))),
    CONSTRAINT calendar_entries_source_check CHECK (((char_length(source) >= 1) AND (char_length(source) <= 64)))
);


ALTER TABLE public.calendar_entries OWNER TO postgres;

--
-- Name: calendar_entry_failures; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.calendar_entry_failures (
    connection_id uuid NOT NULL,
    entry_id uuid NOT NULL,
    revision bigint NOT NULL,
    error text NOT NULL,
    failed_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT calendar_entry_failures_error_check CHECK (((char_length(error) >= 1) AND (char_length(error) <= 100)))
);


ALTER TABLE public.calendar_entry_failures OWNER TO postgres;

--
-- Name: calendar_entry_links; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.calendar_entry_links (
    connection_id uuid NOT NULL,
    entry_id uuid NOT NULL,
    remote_id text NOT NULL,
    etag text,
    sent_revision bigint,
    remote_uid text,
    remote_data text,
    CONSTRAINT calendar_entry_links_etag_check CHECK ((char_length(etag) <= 1024)),
    CONSTRAINT calendar_entry_links_remote_data_check CHECK ((octet_length(remote_data) <= 262144)),
    CONSTRAINT calendar_entry_links_remote_id_check CHECK (((char_length(remote_id) >= 1) AND (char_length(remote_id) <= 2048))),
    CONSTRAINT calendar_entry_links_remote_uid_check CHECK (((char_length(remote_uid) >= 1) AND (char_length(remote_uid) <= 1024)))
);


ALTER TABLE public.calendar_entry_links OWNER TO postgres;

--
-- Name: calendar_oauth_requests; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.calendar_oauth_requests (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    company_id uuid NOT NULL,
    provider text NOT NULL,
    created_by uuid,
    state_hash text NOT NULL,
    sealed text,
    status text DEFAULT 'waiting'::text NOT NULL,
    calendars jsonb,
    account_label text,
    expires_at timestamp with time zone DEFAULT (now() + '00:15:00'::interval) NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT calendar_oauth_requests_account_label_check CHECK ((char_length(account_label) <= 320)),
    CONSTRAINT calendar_oauth_requests_calendars_check CHECK (((calendars IS NULL) OR (octet_length((calendars)::text) <= 65536))),
    CONSTRAINT calendar_oauth_requests_provider_check CHECK ((provider = ANY (ARRAY['google'::text, 'microsoft365'::text]))),
    CONSTRAINT calendar_oauth_requests_sealed_check CHECK ((char_length(sealed) <= 16384)),
    CONSTRAINT calendar_oauth_requests_status_check CHECK ((status = ANY (ARRAY['waiting'::text, 'ready'::text, 'failed'::text])))
);


ALTER TABLE public.calendar_oauth_requests OWNER TO postgres;

--
-- Name: companies; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.companies (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    name text NOT NULL,
    active boolean DEFAULT true NOT NULL,
    legal_name text,
    vat_number text,
    tax_code text,
    rea text,
    email text,
    pec text,
    phone text,
    mobile text,
    website text,
    sdi_code text,
    address text,
    city text,
    province text,
    postal_code text,
    country text,
    logo_path text,
    brand_color text,
    print_footer text,
    show_powered_by boolean DEFAULT true,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    time_zone text,
    CONSTRAINT companies_time_zone_check CHECK (((time_zone IS NULL) OR (time_zone ~ '^[A-Za-z][A-Za-z0-9_+/-]{0,63}$'::text)))
);


ALTER TABLE public.companies OWNER TO postgres;

--
-- Name: company_architecture_entitlements; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.company_architecture_entitlements (
    company_id uuid NOT NULL,
    active_mode text,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT company_architecture_entitlements_active_mode_check CHECK ((active_mode = ANY (ARRAY['cloud'::text, 'hybrid'::text, 'on_premise'::text])))
);


ALTER TABLE public.company_architecture_entitlements OWNER TO postgres;

--
-- Name: company_mail_addresses; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.company_mail_addresses (
    company_id uuid NOT NULL,
    email text NOT NULL,
    token_hash text,
    requested_at timestamp with time zone,
    verified_at timestamp with time zone,
    CONSTRAINT company_mail_addresses_email_check CHECK (((email = lower(btrim(email))) AND ((char_length(email) >= 3) AND (char_length(email) <= 320))))
);


ALTER TABLE public.company_mail_addresses OWNER TO postgres;

--
-- Name: company_member_permissions; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.company_member_permissions (
    company_id uuid NOT NULL,
    user_id uuid NOT NULL,
    can_view_customers boolean DEFAULT true NOT NULL,
    can_edit_customers boolean DEFAULT false NOT NULL,
    can_view_systems boolean DEFAULT true NOT NULL,
    can_edit_systems boolean DEFAULT false NOT NULL,
    can_view_documents boolean DEFAULT true NOT NULL,
    can_edit_documents boolean DEFAULT false NOT NULL,
    can_view_interventions boolean DEFAULT true NOT NULL,
    can_edit_interventions boolean DEFAULT false NOT NULL,
    can_validate_interventions boolean DEFAULT false NOT NULL,
    can_edit_intervention_costs boolean DEFAULT false NOT NULL,
    can_view_site_surveys boolean DEFAULT false NOT NULL,
    can_edit_site_surveys boolean DEFAULT false NOT NULL,
    can_view_work_orders boolean DEFAULT false NOT NULL,
    can_edit_work_orders boolean DEFAULT false NOT NULL,
    can_view_activities boolean DEFAULT false NOT NULL,
    can_edit_activities boolean DEFAULT false NOT NULL,
    can_view_rental_contracts boolean DEFAULT false NOT NULL,
    can_edit_rental_contracts boolean DEFAULT false NOT NULL,
    vault_access text DEFAULT 'none'::text NOT NULL,
    can_manage_users boolean DEFAULT false NOT NULL,
    feature_permissions jsonb DEFAULT '{}'::jsonb NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT company_member_permissions_feature_permissions_check CHECK ((jsonb_typeof(feature_permissions) = 'object'::text)),
    CONSTRAINT company_member_permissions_vault_access_check CHECK ((vault_access = ANY (ARRAY['none'::text, 'view'::text, 'edit'::text, 'admin'::text])))
);


ALTER TABLE public.company_member_permissions OWNER TO postgres;

--
-- Name: company_members; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.company_members (
    company_id uuid NOT NULL,
    user_id uuid NOT NULL,
    role text NOT NULL,
    active boolean DEFAULT true NOT NULL,
    is_technician boolean DEFAULT false NOT NULL,
    first_name text,
    last_name text,
    email text,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    joined_at timestamp with time zone DEFAULT now() NOT NULL,
    is_technician_set_by uuid
);


ALTER TABLE public.company_members OWNER TO postgres;

--
-- Name: company_notification_settings; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.company_notification_settings (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    company_id uuid NOT NULL,
    sender_display_name text,
    reply_to_email text,
    admin_emails text[] DEFAULT '{}'::text[] NOT NULL,
    material_requests_email text,
    notify_technician_assignment boolean DEFAULT true NOT NULL,
    notify_administration_report boolean DEFAULT true NOT NULL,
    updated_by uuid,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT company_notification_settings_admin_emails_check CHECK ((public.notification_emails_valid(admin_emails) AND (cardinality(admin_emails) <= 100))),
    CONSTRAINT company_notification_settings_material_requests_email_check CHECK (public.notification_email_valid(material_requests_email)),
    CONSTRAINT company_notification_settings_reply_to_email_check CHECK (public.notification_email_valid(reply_to_email)),
    CONSTRAINT company_notification_settings_sender_display_name_check CHECK (((sender_display_name !~ '[[:cntrl:]]'::text) AND (char_length(sender_display_name) <= 200)))
);


ALTER TABLE public.company_notification_settings OWNER TO postgres;

--
-- Name: company_onboardings; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.company_onboardings (
    user_id uuid NOT NULL,
    company_id uuid NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL
);


ALTER TABLE public.company_onboardings OWNER TO postgres;

--
-- Name: contract_checks; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.contract_checks (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    company_id uuid NOT NULL,
    customer_id uuid NOT NULL,
    system_id uuid,
    technician_user_id uuid,
    status text DEFAULT 'draft'::text NOT NULL,
    performed_at timestamp with time zone DEFAULT now() NOT NULL,
    contract_type_snapshot text,
    check_items jsonb DEFAULT '[]'::jsonb NOT NULL,
    work_performed text,
    anomalies text,
    recommendations text,
    notes text,
    next_check_due date,
    customer_name_snapshot text,
    technician_name_snapshot text,
    signed_by_name text,
    signature_base64 text,
    completed_at timestamp with time zone,
    report_file_name text,
    report_storage_path text,
    customer_email_sent_at timestamp with time zone,
    internal_email_sent_at timestamp with time zone,
    created_by uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT contract_checks_anomalies_check CHECK ((char_length(anomalies) <= 20000)),
    CONSTRAINT contract_checks_check_items_check CHECK (((jsonb_typeof(check_items) = 'array'::text) AND (octet_length((check_items)::text) <= 65536))),
    CONSTRAINT contract_checks_contract_type_snapshot_check CHECK ((char_length(contract_type_snapshot) <= 500)),
    CONSTRAINT contract_checks_customer_name_snapshot_check CHECK ((char_length(customer_name_snapshot) <= 500)),
    CONSTRAINT contract_checks_notes_check CHECK ((char_length(notes) <= 20000)),
    CONSTRAINT contract_checks_recommendations_check CHECK ((char_length(recommendations) <= 20000)),
    CONSTRAINT contract_checks_report_file_name_check CHECK ((char_length(report_file_name) <= 500)),
    CONSTRAINT contract_checks_report_storage_path_check CHECK ((char_length(report_storage_path) <= 1024)),
    CONSTRAINT contract_checks_signature_base64_check CHECK ((octet_length(signature_base64) <= 2097152)),
    CONSTRAINT contract_checks_signed_by_name_check CHECK ((char_length(signed_by_name) <= 500)),
    CONSTRAINT contract_checks_status_check CHECK ((status = ANY (ARRAY['draft'::text, 'completed'::text, 'sent'::text]))),
    CONSTRAINT contract_checks_technician_name_snapshot_check CHECK ((char_length(technician_name_snapshot) <= 500)),
    CONSTRAINT contract_checks_work_performed_check CHECK ((char_length(work_performed) <= 20000))
);


ALTER TABLE public.contract_checks OWNER TO postgres;

--
-- Name: devices; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.devices (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    company_id uuid NOT NULL,
    customer_id uuid NOT NULL,
    system_id uuid NOT NULL,
    name text DEFAULT ''::text NOT NULL,
    device_type text,
    module_code text,
    device_role text,
    brand text,
    model text,
    serial_number text,
    location text,
    zone_number text,
    notes text,
    active boolean DEFAULT true NOT NULL,
    created_by uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL
);


ALTER TABLE public.devices OWNER TO postgres;

--
-- Name: document_link_rules; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.document_link_rules (
    link_column text NOT NULL,
    check_function regproc NOT NULL,
    author_only boolean DEFAULT true NOT NULL,
    author_message text NOT NULL,
    invalid_message text NOT NULL,
    record_path text,
    edit_function regproc,
    CONSTRAINT document_link_rules_check CHECK (((record_path IS NULL) = (edit_function IS NULL)))
);


ALTER TABLE public.document_link_rules OWNER TO postgres;

--
-- Name: document_write_rules; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.document_write_rules (
    category text NOT NULL,
    edit_right text NOT NULL,
    CONSTRAINT document_write_rules_category_check CHECK (((char_length(category) >= 1) AND (char_length(category) <= 100))),
    CONSTRAINT document_write_rules_edit_right_check CHECK ((edit_right ~ '^can_edit_[a-z_]+$'::text))
);


ALTER TABLE public.document_write_rules OWNER TO postgres;

--
-- Name: documents; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.documents (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    company_id uuid NOT NULL,
    customer_id uuid,
    site_id uuid,
    system_id uuid,
    intervention_id uuid,
    activity_id uuid,
    work_order_id uuid,
    site_survey_id uuid,
    contract_check_id uuid,
    document_area text DEFAULT 'customer'::text NOT NULL,
    title text DEFAULT ''::text NOT NULL,
    category text DEFAULT 'altro'::text NOT NULL,
    description text,
    document_date date,
    expires_at timestamp with time zone,
    file_name text NOT NULL,
    storage_path text NOT NULL,
    mime_type text DEFAULT 'application/octet-stream'::text NOT NULL,
    file_size bigint DEFAULT 0 NOT NULL,
    source_type text DEFAULT 'upload'::text NOT NULL,
    page_count integer,
    captured_at timestamp with time zone,
    manual_brand text,
    manual_model text,
    manual_system_type text,
    manual_type text,
    manual_language text,
    manual_version text,
    active boolean DEFAULT true NOT NULL,
    created_by uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT documents_category_check CHECK (((char_length(category) >= 1) AND (char_length(category) <= 100))),
    CONSTRAINT documents_description_check CHECK ((char_length(description) <= 20000)),
    CONSTRAINT documents_document_area_check CHECK ((document_area = ANY (ARRAY['customer'::text, 'manual'::text]))),
    CONSTRAINT documents_file_name_check CHECK (((char_length(file_name) >= 1) AND (char_length(file_name) <= 500))),
    CONSTRAINT documents_file_size_check CHECK ((file_size >= 0)),
    CONSTRAINT documents_manual_brand_check CHECK ((char_length(manual_brand) <= 500)),
    CONSTRAINT documents_manual_language_check CHECK ((char_length(manual_language) <= 100)),
    CONSTRAINT documents_manual_model_check CHECK ((char_length(manual_model) <= 500)),
    CONSTRAINT documents_manual_system_type_check CHECK ((char_length(manual_system_type) <= 500)),
    CONSTRAINT documents_manual_type_check CHECK ((char_length(manual_type) <= 500)),
    CONSTRAINT documents_manual_version_check CHECK ((char_length(manual_version) <= 100)),
    CONSTRAINT documents_mime_type_check CHECK ((char_length(mime_type) <= 255)),
    CONSTRAINT documents_page_count_check CHECK ((page_count >= 0)),
    CONSTRAINT documents_source_type_check CHECK ((source_type = ANY (ARRAY['upload'::text, 'camera'::text, 'scan'::text, 'bulk_upload'::text, 'generated'::text]))),
    CONSTRAINT documents_storage_path_check CHECK (((char_length(storage_path) >= 1) AND (char_length(storage_path) <= 1024))),
    CONSTRAINT documents_title_check CHECK ((char_length(title) <= 500))
);


ALTER TABLE public.documents OWNER TO postgres;

--
-- Name: interventions; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.interventions (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    company_id uuid NOT NULL,
    status text,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    customer_id uuid,
    site_id uuid,
    system_id uuid,
    technician_user_id uuid,
    request_received_at timestamp with time zone,
    created_by uuid,
    scheduled_at timestamp with time zone,
    scheduled_duration_minutes integer DEFAULT 60 NOT NULL,
    started_at timestamp with time zone,
    completed_at timestamp with time zone,
    technician_completed_at timestamp with time zone,
    validated_at timestamp with time zone,
    validated_by uuid,
    description text DEFAULT ''::text NOT NULL,
    work_performed text,
    materials_used text,
    outcome text,
    notes text,
    call_cost numeric(12,2) DEFAULT 0 NOT NULL,
    material_cost numeric(12,2) DEFAULT 0 NOT NULL,
    hourly_rate numeric(12,2) DEFAULT 0 NOT NULL,
    worked_hours numeric(8,2),
    vat_rate numeric(5,2) DEFAULT 22 NOT NULL,
    under_warranty boolean DEFAULT false NOT NULL,
    show_costs boolean DEFAULT true NOT NULL,
    signed_by_name text,
    signature_base64 text,
    assignment_notified_at timestamp with time zone,
    report_notified_at timestamp with time zone,
    customer_report_sent_at timestamp with time zone,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    customer_completion_notified_at timestamp with time zone,
    statistics_at timestamp with time zone GENERATED ALWAYS AS (COALESCE(completed_at, technician_completed_at, scheduled_at, request_received_at, created_at)) STORED,
    CONSTRAINT interventions_call_cost_check CHECK ((call_cost >= (0)::numeric)),
    CONSTRAINT interventions_description_check CHECK ((char_length(description) <= 20000)),
    CONSTRAINT interventions_hourly_rate_check CHECK ((hourly_rate >= (0)::numeric)),
    CONSTRAINT interventions_material_cost_check CHECK ((material_cost >= (0)::numeric)),
    CONSTRAINT interventions_materials_used_check CHECK ((char_length(materials_used) <= 20000)),
    CONSTRAINT interventions_notes_check CHECK ((char_length(notes) <= 20000)),
    CONSTRAINT interventions_outcome_check CHECK ((char_length(outcome) <= 20000)),
    CONSTRAINT interventions_scheduled_duration_minutes_check CHECK (((scheduled_duration_minutes >= 0) AND (scheduled_duration_minutes <= 100000))),
    CONSTRAINT interventions_signature_base64_check CHECK ((octet_length(signature_base64) <= 2097152)),
    CONSTRAINT interventions_signed_by_name_check CHECK ((char_length(signed_by_name) <= 500)),
    CONSTRAINT interventions_status_check CHECK ((status = ANY (ARRAY['awaiting_schedule'::text, 'scheduled'::text, 'in_progress'::text, 'awaiting_validation'::text, 'closed'::text, 'cancelled'::text]))),
    CONSTRAINT interventions_vat_rate_check CHECK (((vat_rate >= (0)::numeric) AND (vat_rate <= (100)::numeric))),
    CONSTRAINT interventions_work_performed_check CHECK ((char_length(work_performed) <= 20000)),
    CONSTRAINT interventions_worked_hours_check CHECK ((worked_hours >= (0)::numeric))
);


ALTER TABLE public.interventions OWNER TO postgres;

--
-- Name: material_requests; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.material_requests (
    id uuid NOT NULL,
    company_id uuid NOT NULL,
    requested_by uuid,
    requester_name text DEFAULT ''::text NOT NULL,
    customer_id uuid,
    customer_name_snapshot text,
    intervention_id uuid,
    items jsonb DEFAULT '[]'::jsonb NOT NULL,
    notes text DEFAULT ''::text NOT NULL,
    status text DEFAULT 'open'::text NOT NULL,
    email_status text DEFAULT 'pending'::text NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT material_requests_customer_name_snapshot_check CHECK ((char_length(customer_name_snapshot) <= 400)),
    CONSTRAINT material_requests_email_status_check CHECK ((char_length(email_status) <= 40)),
    CONSTRAINT material_requests_items_check CHECK (((jsonb_typeof(items) = 'array'::text) AND (octet_length((items)::text) <= 65536))),
    CONSTRAINT material_requests_notes_check CHECK ((char_length(notes) <= 4000)),
    CONSTRAINT material_requests_requester_name_check CHECK ((char_length(requester_name) <= 400)),
    CONSTRAINT material_requests_status_check CHECK ((status = ANY (ARRAY['open'::text, 'completed'::text])))
);


ALTER TABLE public.material_requests OWNER TO postgres;

--
-- Name: network_ports; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.network_ports (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    company_id uuid NOT NULL,
    device_id uuid NOT NULL,
    port_number integer NOT NULL,
    name text,
    port_type text DEFAULT 'rj45'::text,
    poe boolean DEFAULT false,
    vlan text,
    mode text DEFAULT 'access'::text,
    connected_device_id uuid,
    connected_label text,
    notes text,
    created_by uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL
);


ALTER TABLE public.network_ports OWNER TO postgres;

--
-- Name: notification_deliveries; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.notification_deliveries (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    company_id uuid NOT NULL,
    notification_type text NOT NULL,
    status text NOT NULL,
    recipient_email text NOT NULL,
    subject text,
    error_message text,
    created_by uuid,
    created_at timestamp with time zone DEFAULT now()
);


ALTER TABLE public.notification_deliveries OWNER TO postgres;

--
-- Name: platform_developers; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.platform_developers (
    user_id uuid NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL
);


ALTER TABLE public.platform_developers OWNER TO postgres;

--
-- Name: platform_logs; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.platform_logs (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    event_type text NOT NULL,
    severity text NOT NULL,
    source text NOT NULL,
    message text DEFAULT ''::text NOT NULL,
    metadata jsonb DEFAULT '{}'::jsonb NOT NULL,
    actor_user_id uuid,
    support_request_id uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT platform_logs_event_type_check CHECK (((char_length(event_type) >= 1) AND (char_length(event_type) <= 100))),
    CONSTRAINT platform_logs_message_check CHECK ((char_length(message) <= 2000)),
    CONSTRAINT platform_logs_metadata_check CHECK (((jsonb_typeof(metadata) = 'object'::text) AND (octet_length((metadata)::text) <= 65536))),
    CONSTRAINT platform_logs_severity_check CHECK ((severity = ANY (ARRAY['critical'::text, 'error'::text, 'warning'::text, 'debug'::text, 'info'::text]))),
    CONSTRAINT platform_logs_source_check CHECK (((char_length(source) >= 1) AND (char_length(source) <= 100)))
);


ALTER TABLE public.platform_logs OWNER TO postgres;

--
-- Name: rental_contracts; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.rental_contracts (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    company_id uuid NOT NULL,
    customer_id uuid,
    contract_year integer DEFAULT (EXTRACT(year FROM now()))::integer NOT NULL,
    title text DEFAULT 'Contratto di noleggio'::text NOT NULL,
    status text DEFAULT 'active'::text NOT NULL,
    created_by uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    contract_number bigint NOT NULL,
    subscription_date date,
    first_billing_date date,
    fee numeric(12,2),
    billing_period text,
    notes text,
    contract_document_id uuid,
    CONSTRAINT rental_contracts_billing_period_check CHECK (((billing_period IS NULL) OR (char_length(billing_period) <= 100))),
    CONSTRAINT rental_contracts_fee_check CHECK (((fee IS NULL) OR ((fee >= (0)::numeric) AND (fee <= 9999999999.99)))),
    CONSTRAINT rental_contracts_notes_check CHECK (((notes IS NULL) OR (char_length(notes) <= 4000))),
    CONSTRAINT rental_contracts_status_known CHECK ((status = ANY (ARRAY['draft'::text, 'active'::text, 'suspended'::text, 'expired'::text, 'closed'::text, 'inactive'::text, 'cancelled'::text]))),
    CONSTRAINT rental_contracts_year_range CHECK (((contract_year >= 1900) AND (contract_year <= 2100)))
);


ALTER TABLE public.rental_contracts OWNER TO postgres;

--
-- Name: safe_account_leases; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.safe_account_leases (
    token_hash bytea NOT NULL,
    company_id uuid NOT NULL,
    user_id uuid NOT NULL,
    installation_id uuid NOT NULL,
    seed_sealed bytea NOT NULL,
    expires_at timestamp with time zone NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT safe_account_leases_token_hash_check CHECK ((octet_length(token_hash) = 32))
);


ALTER TABLE public.safe_account_leases OWNER TO postgres;

--
-- Name: safe_accounts; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.safe_accounts (
    company_id uuid NOT NULL,
    user_id uuid NOT NULL,
    device_id uuid NOT NULL,
    public_key bytea NOT NULL,
    pin_salt bytea NOT NULL,
    seed_sealed bytea NOT NULL,
    recovery_sealed bytea,
    pin_failures integer DEFAULT 0 NOT NULL,
    pin_not_before timestamp with time zone DEFAULT '-infinity'::timestamp with time zone NOT NULL,
    pin_last_attempt timestamp with time zone DEFAULT '-infinity'::timestamp with time zone NOT NULL,
    recovery_failures integer DEFAULT 0 NOT NULL,
    recovery_not_before timestamp with time zone DEFAULT '-infinity'::timestamp with time zone NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT safe_accounts_public_key_check CHECK ((octet_length(public_key) = 32))
);


ALTER TABLE public.safe_accounts OWNER TO postgres;

--
-- Name: safe_backend; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.safe_backend (
    singleton boolean DEFAULT true NOT NULL,
    backend_id uuid DEFAULT gen_random_uuid() NOT NULL,
    CONSTRAINT safe_backend_singleton_check CHECK (singleton)
);


ALTER TABLE public.safe_backend OWNER TO postgres;

--
-- Name: safe_company_modes; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.safe_company_modes (
    company_id uuid NOT NULL,
    mode text NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT safe_company_modes_mode_check CHECK ((mode = ANY (ARRAY['account'::text, 'device'::text])))
);


ALTER TABLE public.safe_company_modes OWNER TO postgres;

--
-- Name: safe_devices; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.safe_devices (
    company_id uuid NOT NULL,
    id uuid NOT NULL,
    user_id uuid NOT NULL,
    public_key bytea NOT NULL,
    created_by uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT safe_devices_public_key_check CHECK ((octet_length(public_key) = 32))
);


ALTER TABLE public.safe_devices OWNER TO postgres;

--
-- Name: safe_entries; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.safe_entries (
    id uuid NOT NULL,
    space_id uuid NOT NULL,
    company_id uuid NOT NULL,
    revision bigint NOT NULL,
    payload jsonb NOT NULL,
    created_by uuid,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT safe_entries_payload_check CHECK ((octet_length((payload)::text) <= 90000)),
    CONSTRAINT safe_entries_revision_check CHECK ((revision >= 1))
);


ALTER TABLE public.safe_entries OWNER TO postgres;

--
-- Name: safe_envelopes; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.safe_envelopes (
    space_id uuid NOT NULL,
    device_id uuid NOT NULL,
    company_id uuid NOT NULL,
    envelope jsonb NOT NULL,
    created_by uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT safe_envelopes_envelope_check CHECK ((octet_length((envelope)::text) <= 4096))
);


ALTER TABLE public.safe_envelopes OWNER TO postgres;

--
-- Name: safe_space_access; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.safe_space_access (
    space_id uuid NOT NULL,
    user_id uuid NOT NULL,
    company_id uuid NOT NULL,
    access text NOT NULL,
    created_by uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT safe_space_access_access_check CHECK ((access = ANY (ARRAY['read'::text, 'edit'::text, 'admin'::text])))
);


ALTER TABLE public.safe_space_access OWNER TO postgres;

--
-- Name: safe_spaces; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.safe_spaces (
    id uuid NOT NULL,
    company_id uuid NOT NULL,
    owner_id uuid,
    key_version integer DEFAULT 1 NOT NULL,
    created_by uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT safe_spaces_key_version_check CHECK ((key_version >= 1))
);


ALTER TABLE public.safe_spaces OWNER TO postgres;

--
-- Name: self_ticket_counters; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.self_ticket_counters (
    company_id uuid NOT NULL,
    last_number bigint DEFAULT 0 NOT NULL
);


ALTER TABLE public.self_ticket_counters OWNER TO postgres;

--
-- Name: self_ticket_history; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.self_ticket_history (
    id bigint NOT NULL,
    ticket_id uuid NOT NULL,
    status text NOT NULL,
    changed_by uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL
);


ALTER TABLE public.self_ticket_history OWNER TO postgres;

--
-- Name: self_ticket_history_id_seq; Type: SEQUENCE; Schema: public; Owner: postgres
--

CREATE SEQUENCE public.self_ticket_history_id_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;


ALTER TABLE public.self_ticket_history_id_seq OWNER TO postgres;

--
-- Name: self_ticket_history_id_seq; Type: SEQUENCE OWNED BY; Schema: public; Owner: postgres
--

ALTER SEQUENCE public.self_ticket_history_id_seq OWNED BY public.self_ticket_history.id;


--
-- Name: self_ticketing_accounts; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.self_ticketing_accounts (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    company_id uuid NOT NULL,
    customer_id uuid NOT NULL,
    email text NOT NULL,
    status text DEFAULT 'invited'::text NOT NULL,
    invited_at timestamp with time zone DEFAULT now() NOT NULL,
    reserved_until timestamp with time zone DEFAULT (now() + '7 days'::interval) NOT NULL,
    sent_at timestamp with time zone,
    invited_by uuid,
    user_id uuid,
    activated_at timestamp with time zone,
    revoked_at timestamp with time zone,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT self_ticketing_accounts_email_check CHECK (((email = lower(email)) AND ((char_length(email) >= 3) AND (char_length(email) <= 320)))),
    CONSTRAINT self_ticketing_accounts_status_check CHECK ((status = ANY (ARRAY['invited'::text, 'active'::text, 'revoked'::text])))
);


ALTER TABLE public.self_ticketing_accounts OWNER TO postgres;

--
-- Name: self_ticketing_contract_ends; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.self_ticketing_contract_ends (
    customer_id uuid NOT NULL,
    company_id uuid NOT NULL,
    end_date date NOT NULL
);


ALTER TABLE public.self_ticketing_contract_ends OWNER TO postgres;

--
-- Name: server_activation_codes; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.server_activation_codes (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    company_id uuid NOT NULL,
    name text,
    code_sha256 text NOT NULL,
    expires_at timestamp with time zone NOT NULL,
    used_at timestamp with time zone,
    used_by_server uuid,
    revoked_at timestamp with time zone,
    created_by uuid NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT server_activation_codes_code_sha256_check CHECK ((code_sha256 ~ '^[0-9a-f]{64}$'::text)),
    CONSTRAINT server_activation_codes_name_check CHECK ((char_length(name) <= 200))
);


ALTER TABLE public.server_activation_codes OWNER TO postgres;

--
-- Name: server_nodes; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.server_nodes (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    company_id uuid NOT NULL,
    name text,
    machine_name text,
    operating_system text,
    local_ip text,
    version text,
    build_number text,
    status text DEFAULT 'active'::text NOT NULL,
    disabled_at timestamp with time zone,
    last_heartbeat_at timestamp with time zone,
    tunnel_up boolean DEFAULT false NOT NULL,
    token_sha256 text NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT server_nodes_build_number_check CHECK ((char_length(build_number) <= 50)),
    CONSTRAINT server_nodes_local_ip_check CHECK ((char_length(local_ip) <= 100)),
    CONSTRAINT server_nodes_machine_name_check CHECK ((char_length(machine_name) <= 200)),
    CONSTRAINT server_nodes_name_check CHECK ((char_length(name) <= 200)),
    CONSTRAINT server_nodes_operating_system_check CHECK ((char_length(operating_system) <= 200)),
    CONSTRAINT server_nodes_status_check CHECK ((status = ANY (ARRAY['active'::text, 'disabled'::text]))),
    CONSTRAINT server_nodes_token_sha256_check CHECK ((token_sha256 ~ '^[0-9a-f]{64}$'::text)),
    CONSTRAINT server_nodes_version_check CHECK ((char_length(version) <= 50))
);


ALTER TABLE public.server_nodes OWNER TO postgres;

--
-- Name: site_survey_estimate_requests; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.site_survey_estimate_requests (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    company_id uuid NOT NULL,
    site_survey_id uuid NOT NULL,
    status text DEFAULT 'draft'::text NOT NULL,
    materials jsonb DEFAULT '[]'::jsonb NOT NULL,
    labor_items jsonb DEFAULT '[]'::jsonb NOT NULL,
    equipment_notes text,
    technician_notes text,
    admin_notes text,
    created_by uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    submitted_at timestamp with time zone,
    submitted_by uuid,
    report_file_name text,
    report_storage_path text,
    CONSTRAINT site_survey_estimate_requests_admin_notes_check CHECK ((char_length(admin_notes) <= 20000)),
    CONSTRAINT site_survey_estimate_requests_equipment_notes_check CHECK ((char_length(equipment_notes) <= 20000)),
    CONSTRAINT site_survey_estimate_requests_labor_items_check CHECK (((jsonb_typeof(labor_items) = 'array'::text) AND (octet_length((labor_items)::text) <= 65536))),
    CONSTRAINT site_survey_estimate_requests_materials_check CHECK (((jsonb_typeof(materials) = 'array'::text) AND (octet_length((materials)::text) <= 65536))),
    CONSTRAINT site_survey_estimate_requests_report_file_name_check CHECK ((char_length(report_file_name) <= 300)),
    CONSTRAINT site_survey_estimate_requests_report_storage_path_check CHECK ((char_length(report_storage_path) <= 1000)),
    CONSTRAINT site_survey_estimate_requests_status_check CHECK ((status = ANY (ARRAY['draft'::text, 'submitted'::text, 'in_preparation'::text, 'ready'::text, 'sent'::text, 'accepted'::text, 'rejected'::text]))),
    CONSTRAINT site_survey_estimate_requests_technician_notes_check CHECK ((char_length(technician_notes) <= 20000))
);


ALTER TABLE public.site_survey_estimate_requests OWNER TO postgres;

--
-- Name: site_surveys; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.site_surveys (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    company_id uuid NOT NULL,
    customer_id uuid,
    contact_name text NOT NULL,
    first_name text,
    last_name text,
    company_name text,
    phone text,
    mobile text,
    email text,
    address text,
    city text,
    province text,
    postal_code text,
    country text,
    scheduled_at timestamp with time zone,
    scheduled_duration_minutes integer DEFAULT 60 NOT NULL,
    status text DEFAULT 'open'::text NOT NULL,
    request text,
    notes text,
    converted_work_order_id uuid,
    created_by uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT site_surveys_address_check CHECK ((char_length(address) <= 500)),
    CONSTRAINT site_surveys_city_check CHECK ((char_length(city) <= 200)),
    CONSTRAINT site_surveys_company_name_check CHECK ((char_length(company_name) <= 500)),
    CONSTRAINT site_surveys_contact_name_check CHECK (((char_length(contact_name) >= 1) AND (char_length(contact_name) <= 500))),
    CONSTRAINT site_surveys_country_check CHECK ((char_length(country) <= 100)),
    CONSTRAINT site_surveys_email_check CHECK ((char_length(email) <= 320)),
    CONSTRAINT site_surveys_first_name_check CHECK ((char_length(first_name) <= 200)),
    CONSTRAINT site_surveys_last_name_check CHECK ((char_length(last_name) <= 200)),
    CONSTRAINT site_surveys_mobile_check CHECK ((char_length(mobile) <= 100)),
    CONSTRAINT site_surveys_notes_check CHECK ((char_length(notes) <= 20000)),
    CONSTRAINT site_surveys_phone_check CHECK ((char_length(phone) <= 100)),
    CONSTRAINT site_surveys_postal_code_check CHECK ((char_length(postal_code) <= 20)),
    CONSTRAINT site_surveys_province_check CHECK ((char_length(province) <= 100)),
    CONSTRAINT site_surveys_request_check CHECK ((char_length(request) <= 20000)),
    CONSTRAINT site_surveys_scheduled_duration_minutes_check CHECK ((scheduled_duration_minutes > 0)),
    CONSTRAINT site_surveys_status_check CHECK ((status = ANY (ARRAY['open'::text, 'scheduled'::text, 'converted'::text, 'completed'::text, 'cancelled'::text])))
);


ALTER TABLE public.site_surveys OWNER TO postgres;

--
-- Name: site_survey_schedule; Type: VIEW; Schema: public; Owner: postgres
--

CREATE VIEW public.site_survey_schedule WITH (security_barrier='true') AS
 SELECT s.id,
    s.company_id,
    s.status,
    s.scheduled_at,
    s.scheduled_duration_minutes,
    s.company_name,
    s.first_name,
    s.last_name,
    s.contact_name,
    s.address,
    s.city,
    s.request
   FROM public.site_surveys s
  WHERE ((s.company_id IN ( SELECT public.member_company_ids_allowing('calendar.view'::text) AS member_company_ids_allowing)) OR (s.company_id IN ( SELECT public.member_company_ids_allowing('can_view_site_surveys'::text) AS member_company_ids_allowing)));


ALTER TABLE public.site_survey_schedule OWNER TO postgres;

--
-- Name: sites; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.sites (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    company_id uuid NOT NULL,
    name text DEFAULT ''::text NOT NULL
);


ALTER TABLE public.sites OWNER TO postgres;

--
-- Name: systems; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.systems (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    company_id uuid NOT NULL,
    customer_id uuid NOT NULL,
    site_id uuid,
    system_type text DEFAULT 'other'::text NOT NULL,
    name text DEFAULT ''::text NOT NULL,
    brand text,
    model text,
    serial_number text,
    address text,
    city text,
    province text,
    postal_code text,
    notes text,
    active boolean DEFAULT true NOT NULL,
    created_by uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL
);


ALTER TABLE public.systems OWNER TO postgres;

--
-- Name: user_presence; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.user_presence (
    company_id uuid NOT NULL,
    user_id uuid NOT NULL,
    last_seen_at timestamp with time zone DEFAULT now() NOT NULL
);


ALTER TABLE public.user_presence OWNER TO postgres;

--
-- Name: user_presence_online; Type: VIEW; Schema: public; Owner: postgres
--

CREATE VIEW public.user_presence_online WITH (security_invoker='true') AS
 SELECT user_presence.company_id,
    user_presence.user_id,
    user_presence.last_seen_at
   FROM public.user_presence
  WHERE (user_presence.last_seen_at >= (now() - '00:02:00'::interval));


ALTER TABLE public.user_presence_online OWNER TO postgres;

--
-- Name: vault_devices; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.vault_devices (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    company_id uuid NOT NULL,
    user_id uuid NOT NULL,
    device_name text NOT NULL,
    public_key text NOT NULL,
    platform text DEFAULT 'windows'::text NOT NULL,
    approved boolean DEFAULT false NOT NULL,
    revoked boolean DEFAULT false NOT NULL,
    approved_by uuid,
    approved_at timestamp with time zone,
    revoked_at timestamp with time zone,
    revoked_by uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT vault_devices_device_name_check CHECK (((char_length(device_name) >= 1) AND (char_length(device_name) <= 64))),
    CONSTRAINT vault_devices_platform_check CHECK ((char_length(platform) <= 32)),
    CONSTRAINT vault_devices_public_key_check CHECK ((public_key ~ '^[A-Za-z0-9+/]{43}=$'::text))
);


ALTER TABLE public.vault_devices OWNER TO postgres;

--
-- Name: vault_entries; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.vault_entries (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    company_id uuid NOT NULL,
    customer_id uuid NOT NULL,
    system_id uuid NOT NULL,
    device_id uuid,
    title text NOT NULL,
    credential_type text,
    username text,
    encrypted_value text NOT NULL,
    nonce text NOT NULL,
    mac text NOT NULL,
    notes text,
    encryption_version integer DEFAULT 2 NOT NULL,
    active boolean DEFAULT true NOT NULL,
    created_by uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp with time zone,
    CONSTRAINT vault_entries_credential_type_check CHECK ((char_length(credential_type) <= 200)),
    CONSTRAINT vault_entries_encrypted_value_check CHECK ((octet_length(encrypted_value) <= 65536)),
    CONSTRAINT vault_entries_encryption_version_check CHECK ((encryption_version >= 1)),
    CONSTRAINT vault_entries_mac_check CHECK ((octet_length(mac) <= 64)),
    CONSTRAINT vault_entries_nonce_check CHECK ((octet_length(nonce) <= 64)),
    CONSTRAINT vault_entries_notes_check CHECK ((octet_length(notes) <= 65536)),
    CONSTRAINT vault_entries_title_check CHECK ((char_length(title) <= 500)),
    CONSTRAINT vault_entries_username_check CHECK ((char_length(username) <= 500))
);


ALTER TABLE public.vault_entries OWNER TO postgres;

--
-- Name: vault_key_envelopes; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.vault_key_envelopes (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    company_id uuid NOT NULL,
    device_id uuid NOT NULL,
    key_version integer NOT NULL,
    ephemeral_public_key text NOT NULL,
    encrypted_company_key text NOT NULL,
    nonce text NOT NULL,
    mac text NOT NULL,
    created_by uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT vault_key_envelopes_encrypted_company_key_check CHECK ((encrypted_company_key ~ '^[A-Za-z0-9+/]{43}=$'::text)),
    CONSTRAINT vault_key_envelopes_ephemeral_public_key_check CHECK ((ephemeral_public_key ~ '^[A-Za-z0-9+/]{43}=$'::text)),
    CONSTRAINT vault_key_envelopes_key_version_check CHECK ((key_version >= 1)),
    CONSTRAINT vault_key_envelopes_mac_check CHECK ((mac ~ '^[A-Za-z0-9+/]{22}==$'::text)),
    CONSTRAINT vault_key_envelopes_nonce_check CHECK ((nonce ~ '^[A-Za-z0-9+/]{16}$'::text))
);


ALTER TABLE public.vault_key_envelopes OWNER TO postgres;

--
-- Name: vault_key_state; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.vault_key_state (
    company_id uuid NOT NULL,
    key_version integer DEFAULT 1 NOT NULL,
    updated_by uuid,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT vault_key_state_key_version_check CHECK ((key_version >= 1))
);


ALTER TABLE public.vault_key_state OWNER TO postgres;

--
-- Name: work_orders; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE public.work_orders (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    company_id uuid NOT NULL,
    customer_id uuid NOT NULL,
    code text,
    title text NOT NULL,
    notes text,
    created_by uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    status text,
    quote_reference text,
    quote_document_id uuid,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT work_orders_code_check CHECK ((char_length(code) <= 200)),
    CONSTRAINT work_orders_notes_check CHECK ((char_length(notes) <= 20000)),
    CONSTRAINT work_orders_quote_reference_check CHECK ((char_length(quote_reference) <= 500)),
    CONSTRAINT work_orders_status_check CHECK ((char_length(status) <= 100)),
    CONSTRAINT work_orders_title_check CHECK (((char_length(btrim(title)) >= 1) AND (char_length(btrim(title)) <= 1000)))
);


ALTER TABLE public.work_orders OWNER TO postgres;

--
-- Name: chat_attachments; Type: TABLE; Schema: relay; Owner: postgres
--

CREATE TABLE relay.chat_attachments (
    id bigint NOT NULL,
    company_id uuid NOT NULL,
    uploader uuid NOT NULL,
    room_id text,
    name text NOT NULL,
    mime text NOT NULL,
    size bigint NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT chat_attachments_mime_check CHECK (((char_length(mime) >= 1) AND (char_length(mime) <= 100))),
    CONSTRAINT chat_attachments_name_check CHECK (((char_length(name) >= 1) AND (char_length(name) <= 180))),
    CONSTRAINT chat_attachments_size_check CHECK (((size >= 1) AND (size <= 52428800)))
);


ALTER TABLE relay.chat_attachments OWNER TO postgres;

--
-- Name: chat_attachments_id_seq; Type: SEQUENCE; Schema: relay; Owner: postgres
--

CREATE SEQUENCE relay.chat_attachments_id_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;


ALTER TABLE relay.chat_attachments_id_seq OWNER TO postgres;

--
-- Name: chat_attachments_id_seq; Type: SEQUENCE OWNED BY; Schema: relay; Owner: postgres
--

ALTER SEQUENCE relay.chat_attachments_id_seq OWNED BY relay.chat_attachments.id;


--
-- Name: chat_board_acks; Type: TABLE; Schema: relay; Owner: postgres
--

CREATE TABLE relay.chat_board_acks (
    message_id bigint NOT NULL,
    user_id uuid NOT NULL,
    acked_at timestamp with time zone DEFAULT now() NOT NULL
);


ALTER TABLE relay.chat_board_acks OWNER TO postgres;

--
-- Name: chat_login_tokens; Type: TABLE; Schema: relay; Owner: postgres
--

CREATE TABLE relay.chat_login_tokens (
    token_hash bytea NOT NULL,
    company_id uuid NOT NULL,
    user_id uuid NOT NULL,
    chat_user_id text NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    expires_at timestamp with time zone NOT NULL,
    used_at timestamp with time zone,
    session_id text DEFAULT ''::text NOT NULL,
    ticket_id uuid
);


ALTER TABLE relay.chat_login_tokens OWNER TO postgres;

--
-- Name: chat_room_members; Type: TABLE; Schema: relay; Owner: postgres
--

CREATE TABLE relay.chat_room_members (
    room_id text NOT NULL,
    user_id uuid NOT NULL,
    hidden boolean DEFAULT false NOT NULL,
    hidden_up_to bigint DEFAULT 0 NOT NULL,
    read_up_to bigint DEFAULT 0 NOT NULL
);


ALTER TABLE relay.chat_room_members OWNER TO postgres;

--
-- Name: chat_room_messages; Type: TABLE; Schema: relay; Owner: postgres
--

CREATE TABLE relay.chat_room_messages (
    id bigint NOT NULL,
    company_id uuid NOT NULL,
    room_id text NOT NULL,
    sender uuid NOT NULL,
    body text NOT NULL,
    files jsonb DEFAULT '[]'::jsonb NOT NULL,
    transaction_id text NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT chat_room_messages_body_check CHECK ((char_length(body) <= 16000)),
    CONSTRAINT chat_room_messages_files_check CHECK ((jsonb_typeof(files) = 'array'::text)),
    CONSTRAINT chat_room_messages_transaction_id_check CHECK (((char_length(transaction_id) >= 1) AND (char_length(transaction_id) <= 200)))
);


ALTER TABLE relay.chat_room_messages OWNER TO postgres;

--
-- Name: chat_room_messages_id_seq; Type: SEQUENCE; Schema: relay; Owner: postgres
--

CREATE SEQUENCE relay.chat_room_messages_id_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;


ALTER TABLE relay.chat_room_messages_id_seq OWNER TO postgres;

--
-- Name: chat_room_messages_id_seq; Type: SEQUENCE OWNED BY; Schema: relay; Owner: postgres
--

ALTER SEQUENCE relay.chat_room_messages_id_seq OWNED BY relay.chat_room_messages.id;


--
-- Name: chat_rooms; Type: TABLE; Schema: relay; Owner: postgres
--

CREATE TABLE relay.chat_rooms (
    id text NOT NULL,
    company_id uuid NOT NULL,
    kind text NOT NULL,
    name text DEFAULT ''::text NOT NULL,
    created_by uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT chat_rooms_id_check CHECK (((char_length(id) >= 1) AND (char_length(id) <= 120))),
    CONSTRAINT chat_rooms_kind_check CHECK ((kind = ANY (ARRAY['direct'::text, 'group'::text, 'board'::text, 'ticket'::text]))),
    CONSTRAINT chat_rooms_name_check CHECK ((char_length(name) <= 80))
);


ALTER TABLE relay.chat_rooms OWNER TO postgres;

--
-- Name: chat_sessions; Type: TABLE; Schema: relay; Owner: postgres
--

CREATE TABLE relay.chat_sessions (
    token_hash bytea NOT NULL,
    company_id uuid NOT NULL,
    user_id uuid NOT NULL,
    chat_user_id text NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    expires_at timestamp with time zone NOT NULL,
    session_id text DEFAULT ''::text NOT NULL,
    ticket_id uuid
);


ALTER TABLE relay.chat_sessions OWNER TO postgres;

--
-- Name: document_reservations; Type: TABLE; Schema: relay; Owner: postgres
--

CREATE TABLE relay.document_reservations (
    document_id uuid NOT NULL,
    company_id uuid NOT NULL,
    server_id uuid NOT NULL,
    length bigint NOT NULL,
    sha256 text NOT NULL,
    state text DEFAULT 'reserved'::text NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT document_reservations_length_check CHECK ((length >= 0)),
    CONSTRAINT document_reservations_sha256_check CHECK ((sha256 ~ '^[0-9a-f]{64}$'::text)),
    CONSTRAINT document_reservations_state_check CHECK ((state = ANY (ARRAY['reserved'::text, 'ready'::text, 'deleted'::text])))
);


ALTER TABLE relay.document_reservations OWNER TO postgres;

--
-- Name: document_servers; Type: TABLE; Schema: relay; Owner: postgres
--

CREATE TABLE relay.document_servers (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    company_id uuid NOT NULL,
    label text,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    available boolean DEFAULT true NOT NULL
);


ALTER TABLE relay.document_servers OWNER TO postgres;

--
-- Name: pairing_codes; Type: TABLE; Schema: relay; Owner: postgres
--

CREATE TABLE relay.pairing_codes (
    code_hash bytea NOT NULL,
    server_id uuid DEFAULT gen_random_uuid() NOT NULL,
    publishable_key text NOT NULL,
    label text,
    tunnel_url text,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    expires_at timestamp with time zone NOT NULL,
    redeemed_at timestamp with time zone
);


ALTER TABLE relay.pairing_codes OWNER TO postgres;

--
-- Name: push_queue; Type: TABLE; Schema: relay; Owner: postgres
--

CREATE TABLE relay.push_queue (
    id bigint NOT NULL,
    registration_id uuid NOT NULL,
    data jsonb NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL
);


ALTER TABLE relay.push_queue OWNER TO postgres;

--
-- Name: push_queue_id_seq; Type: SEQUENCE; Schema: relay; Owner: postgres
--

CREATE SEQUENCE relay.push_queue_id_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;


ALTER TABLE relay.push_queue_id_seq OWNER TO postgres;

--
-- Name: push_queue_id_seq; Type: SEQUENCE OWNED BY; Schema: relay; Owner: postgres
--

ALTER SEQUENCE relay.push_queue_id_seq OWNED BY relay.push_queue.id;


--
-- Name: push_registrations; Type: TABLE; Schema: relay; Owner: postgres
--

CREATE TABLE relay.push_registrations (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    company_id uuid NOT NULL,
    user_id uuid NOT NULL,
    installation text NOT NULL,
    platform text NOT NULL,
    revocation_hash bytea NOT NULL,
    categories jsonb DEFAULT '{}'::jsonb NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    expires_at timestamp with time zone NOT NULL,
    CONSTRAINT push_registrations_installation_check CHECK (((char_length(installation) >= 1) AND (char_length(installation) <= 200))),
    CONSTRAINT push_registrations_platform_check CHECK (((char_length(platform) >= 1) AND (char_length(platform) <= 40)))
);


ALTER TABLE relay.push_registrations OWNER TO postgres;

--
-- Name: buckets; Type: TABLE; Schema: storage; Owner: postgres
--

CREATE TABLE storage.buckets (
    id text NOT NULL,
    name text NOT NULL,
    owner uuid,
    public boolean DEFAULT false NOT NULL,
    file_size_limit bigint,
    allowed_mime_types text[],
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT buckets_id_check CHECK (((id ~ '^[A-Za-z0-9][A-Za-z0-9_.-]*$'::text) AND (id !~~ '%..%'::text)))
);


ALTER TABLE storage.buckets OWNER TO postgres;

--
-- Name: objects; Type: TABLE; Schema: storage; Owner: postgres
--

CREATE TABLE storage.objects (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    bucket_id text NOT NULL,
    name text NOT NULL,
    owner uuid,
    metadata jsonb DEFAULT '{}'::jsonb NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    last_accessed_at timestamp with time zone DEFAULT now() NOT NULL,
    path_tokens text[] GENERATED ALWAYS AS (string_to_array(name, '/'::text)) STORED
);


ALTER TABLE storage.objects OWNER TO postgres;

--
-- Name: refresh_tokens id; Type: DEFAULT; Schema: auth; Owner: postgres
--

ALTER TABLE ONLY auth.refresh_tokens ALTER COLUMN id SET DEFAULT nextval('auth.refresh_tokens_id_seq'::regclass);


--
-- Name: outbox id; Type: DEFAULT; Schema: local; Owner: postgres
--

ALTER TABLE ONLY local.outbox ALTER COLUMN id SET DEFAULT nextval('local.outbox_id_seq'::regclass);


--
-- Name: self_ticket_history id; Type: DEFAULT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.self_ticket_history ALTER COLUMN id SET DEFAULT nextval('public.self_ticket_history_id_seq'::regclass);


--
-- Name: chat_attachments id; Type: DEFAULT; Schema: relay; Owner: postgres
--

ALTER TABLE ONLY relay.chat_attachments ALTER COLUMN id SET DEFAULT nextval('relay.chat_attachments_id_seq'::regclass);


--
-- Name: chat_room_messages id; Type: DEFAULT; Schema: relay; Owner: postgres
--

ALTER TABLE ONLY relay.chat_room_messages ALTER COLUMN id SET DEFAULT nextval('relay.chat_room_messages_id_seq'::regclass);


--
-- Name: push_queue id; Type: DEFAULT; Schema: relay; Owner: postgres
--

ALTER TABLE ONLY relay.push_queue ALTER COLUMN id SET DEFAULT nextval('relay.push_queue_id_seq'::regclass);


--
-- Name: flow_state flow_state_auth_code_hash_key; Type: CONSTRAINT; Schema: auth; Owner: postgres
--

ALTER TABLE ONLY auth.flow_state
    ADD CONSTRAINT flow_state_auth_code_hash_key UNIQUE (auth_code_hash);


--
-- Name: flow_state flow_state_pkey; Type: CONSTRAINT; Schema: auth; Owner: postgres
--

ALTER TABLE ONLY auth.flow_state
    ADD CONSTRAINT flow_state_pkey PRIMARY KEY (id);


--
-- Name: one_time_tokens one_time_tokens_pkey; Type: CONSTRAINT; Schema: auth; Owner: postgres
--

ALTER TABLE ONLY auth.one_time_tokens
    ADD CONSTRAINT one_time_tokens_pkey PRIMARY KEY (id);


--
-- Name: one_time_tokens one_time_tokens_token_hash_key; Type: CONSTRAINT; Schema: auth; Owner: postgres
--

ALTER TABLE ONLY auth.one_time_tokens
    ADD CONSTRAINT one_time_tokens_token_hash_key UNIQUE (token_hash);


--
-- Name: passkeys passkeys_credential_id_key; Type: CONSTRAINT; Schema: auth; Owner: postgres
--

ALTER TABLE ONLY auth.passkeys
    ADD CONSTRAINT passkeys_credential_id_key UNIQUE (credential_id);


--
-- Name: passkeys passkeys_pkey; Type: CONSTRAINT; Schema: auth; Owner: postgres
--

ALTER TABLE ONLY auth.passkeys
    ADD CONSTRAINT passkeys_pkey PRIMARY KEY (id);


--
-- Name: refresh_tokens refresh_tokens_pkey; Type: CONSTRAINT; Schema: auth; Owner: postgres
--

ALTER TABLE ONLY auth.refresh_tokens
    ADD CONSTRAINT refresh_tokens_pkey PRIMARY KEY (id);


--
-- Name: refresh_tokens refresh_tokens_token_hash_key; Type: CONSTRAINT; Schema: auth; Owner: postgres
--

ALTER TABLE ONLY auth.refresh_tokens
    ADD CONSTRAINT refresh_tokens_token_hash_key UNIQUE (token_hash);


--
-- Name: sessions sessions_pkey; Type: CONSTRAINT; Schema: auth; Owner: postgres
--

ALTER TABLE ONLY auth.sessions
    ADD CONSTRAINT sessions_pkey PRIMARY KEY (id);


--
-- Name: users users_meta_data_size; Type: CHECK CONSTRAINT; Schema: auth; Owner: postgres
--

ALTER TABLE auth.users
    ADD CONSTRAINT users_meta_data_size CHECK (((octet_length((raw_user_meta_data)::text) <= 16384) AND (octet_length((raw_app_meta_data)::text) <= 16384))) NOT VALID;


--
-- Name: users users_pkey; Type: CONSTRAINT; Schema: auth; Owner: postgres
--

ALTER TABLE ONLY auth.users
    ADD CONSTRAINT users_pkey PRIMARY KEY (id);


--
-- Name: webauthn_challenges webauthn_challenges_pkey; Type: CONSTRAINT; Schema: auth; Owner: postgres
--

ALTER TABLE ONLY auth.webauthn_challenges
    ADD CONSTRAINT webauthn_challenges_pkey PRIMARY KEY (id);


--
-- Name: hardware_catalogue hardware_catalogue_pkey; Type: CONSTRAINT; Schema: local; Owner: postgres
--

ALTER TABLE ONLY local.hardware_catalogue
    ADD CONSTRAINT hardware_catalogue_pkey PRIMARY KEY (code);


--
-- Name: outbox outbox_pkey; Type: CONSTRAINT; Schema: local; Owner: postgres
--

ALTER TABLE ONLY local.outbox
    ADD CONSTRAINT outbox_pkey PRIMARY KEY (id);


--
-- Name: schema_migrations schema_migrations_pkey; Type: CONSTRAINT; Schema: local; Owner: postgres
--

ALTER TABLE ONLY local.schema_migrations
    ADD CONSTRAINT schema_migrations_pkey PRIMARY KEY (name);


--
-- Name: activities activities_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.activities
    ADD CONSTRAINT activities_pkey PRIMARY KEY (id);


--
-- Name: alarm_areas alarm_areas_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.alarm_areas
    ADD CONSTRAINT alarm_areas_pkey PRIMARY KEY (id);


--
-- Name: alarm_zone_areas alarm_zone_areas_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.alarm_zone_areas
    ADD CONSTRAINT alarm_zone_areas_pkey PRIMARY KEY ("position");


--
-- Name: alarm_zone_areas alarm_zone_areas_zone_id_area_id_key; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.alarm_zone_areas
    ADD CONSTRAINT alarm_zone_areas_zone_id_area_id_key UNIQUE (zone_id, area_id);


--
-- Name: alarm_zones alarm_zones_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.alarm_zones
    ADD CONSTRAINT alarm_zones_pkey PRIMARY KEY (id);


--
-- Name: app_device_sessions app_device_sessions_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.app_device_sessions
    ADD CONSTRAINT app_device_sessions_pkey PRIMARY KEY (session_id, company_id);


--
-- Name: app_devices app_devices_company_id_user_id_credential_hash_key; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.app_devices
    ADD CONSTRAINT app_devices_company_id_user_id_credential_hash_key UNIQUE (company_id, user_id, credential_hash);


--
-- Name: app_devices app_devices_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.app_devices
    ADD CONSTRAINT app_devices_pkey PRIMARY KEY (id);


--
-- Name: app_releases app_releases_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.app_releases
    ADD CONSTRAINT app_releases_pkey PRIMARY KEY (id);


--
-- Name: audit_event_rules audit_event_rules_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.audit_event_rules
    ADD CONSTRAINT audit_event_rules_pkey PRIMARY KEY (event_type);


--
-- Name: audit_events audit_events_metadata_size; Type: CHECK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE public.audit_events
    ADD CONSTRAINT audit_events_metadata_size CHECK ((octet_length((metadata)::text) <= 65536)) NOT VALID;


--
-- Name: audit_events audit_events_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.audit_events
    ADD CONSTRAINT audit_events_pkey PRIMARY KEY (id);


--
-- Name: calendar_conflicts calendar_conflicts_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.calendar_conflicts
    ADD CONSTRAINT calendar_conflicts_pkey PRIMARY KEY (id);


--
-- Name: calendar_connection_secrets calendar_connection_secrets_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.calendar_connection_secrets
    ADD CONSTRAINT calendar_connection_secrets_pkey PRIMARY KEY (connection_id);


--
-- Name: calendar_connections calendar_connections_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.calendar_connections
    ADD CONSTRAINT calendar_connections_pkey PRIMARY KEY (id);


--
-- Name: calendar_entries calendar_entries_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.calendar_entries
    ADD CONSTRAINT calendar_entries_pkey PRIMARY KEY (id);


--
-- Name: calendar_entry_failures calendar_entry_failures_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.calendar_entry_failures
    ADD CONSTRAINT calendar_entry_failures_pkey PRIMARY KEY (connection_id, entry_id);


--
-- Name: calendar_entry_links calendar_entry_links_connection_id_remote_id_key; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.calendar_entry_links
    ADD CONSTRAINT calendar_entry_links_connection_id_remote_id_key UNIQUE (connection_id, remote_id);


--
-- Name: calendar_entry_links calendar_entry_links_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.calendar_entry_links
    ADD CONSTRAINT calendar_entry_links_pkey PRIMARY KEY (connection_id, entry_id);


--
-- Name: calendar_oauth_requests calendar_oauth_requests_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.calendar_oauth_requests
    ADD CONSTRAINT calendar_oauth_requests_pkey PRIMARY KEY (id);


--
-- Name: calendar_oauth_requests calendar_oauth_requests_state_hash_key; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.calendar_oauth_requests
    ADD CONSTRAINT calendar_oauth_requests_state_hash_key UNIQUE (state_hash);


--
-- Name: companies companies_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.companies
    ADD CONSTRAINT companies_pkey PRIMARY KEY (id);


--
-- Name: company_architecture_entitlements company_architecture_entitlements_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.company_architecture_entitlements
    ADD CONSTRAINT company_architecture_entitlements_pkey PRIMARY KEY (company_id);


--
-- Name: company_invitations company_invitations_permissions_size; Type: CHECK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE public.company_invitations
    ADD CONSTRAINT company_invitations_permissions_size CHECK ((octet_length((permissions)::text) <= 65536)) NOT VALID;


--
-- Name: company_invitations company_invitations_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.company_invitations
    ADD CONSTRAINT company_invitations_pkey PRIMARY KEY (id);


--
-- Name: company_mail_addresses company_mail_addresses_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.company_mail_addresses
    ADD CONSTRAINT company_mail_addresses_pkey PRIMARY KEY (company_id, email);


--
-- Name: company_mail_addresses company_mail_addresses_token_hash_key; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.company_mail_addresses
    ADD CONSTRAINT company_mail_addresses_token_hash_key UNIQUE (token_hash);


--
-- Name: company_member_permissions company_member_permissions_feature_size; Type: CHECK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE public.company_member_permissions
    ADD CONSTRAINT company_member_permissions_feature_size CHECK ((octet_length((feature_permissions)::text) <= 65536)) NOT VALID;


--
-- Name: company_member_permissions company_member_permissions_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.company_member_permissions
    ADD CONSTRAINT company_member_permissions_pkey PRIMARY KEY (company_id, user_id);


--
-- Name: company_members company_members_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.company_members
    ADD CONSTRAINT company_members_pkey PRIMARY KEY (company_id, user_id);


--
-- Name: company_notification_settings company_notification_settings_company_id_key; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.company_notification_settings
    ADD CONSTRAINT company_notification_settings_company_id_key UNIQUE (company_id);


--
-- Name: company_notification_settings company_notification_settings_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.company_notification_settings
    ADD CONSTRAINT company_notification_settings_pkey PRIMARY KEY (id);


--
-- Name: company_onboardings company_onboardings_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.company_onboardings
    ADD CONSTRAINT company_onboardings_pkey PRIMARY KEY (user_id);


--
-- Name: contract_checks contract_checks_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.contract_checks
    ADD CONSTRAINT contract_checks_pkey PRIMARY KEY (id);


--
-- Name: customers customers_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.customers
    ADD CONSTRAINT customers_pkey PRIMARY KEY (id);


--
-- Name: devices devices_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.devices
    ADD CONSTRAINT devices_pkey PRIMARY KEY (id);


--
-- Name: document_link_rules document_link_rules_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.document_link_rules
    ADD CONSTRAINT document_link_rules_pkey PRIMARY KEY (link_column);


--
-- Name: document_write_rules document_write_rules_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.document_write_rules
    ADD CONSTRAINT document_write_rules_pkey PRIMARY KEY (category, edit_right);


--
-- Name: documents documents_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.documents
    ADD CONSTRAINT documents_pkey PRIMARY KEY (id);


--
-- Name: interventions interventions_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.interventions
    ADD CONSTRAINT interventions_pkey PRIMARY KEY (id);


--
-- Name: material_requests material_requests_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.material_requests
    ADD CONSTRAINT material_requests_pkey PRIMARY KEY (id);


--
-- Name: network_ports network_ports_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.network_ports
    ADD CONSTRAINT network_ports_pkey PRIMARY KEY (id);


--
-- Name: notification_deliveries notification_deliveries_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.notification_deliveries
    ADD CONSTRAINT notification_deliveries_pkey PRIMARY KEY (id);


--
-- Name: platform_developers platform_developers_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.platform_developers
    ADD CONSTRAINT platform_developers_pkey PRIMARY KEY (user_id);


--
-- Name: platform_logs platform_logs_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.platform_logs
    ADD CONSTRAINT platform_logs_pkey PRIMARY KEY (id);


--
-- Name: rental_contracts rental_contracts_number_unique; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.rental_contracts
    ADD CONSTRAINT rental_contracts_number_unique UNIQUE (company_id, contract_number);


--
-- Name: rental_contracts rental_contracts_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.rental_contracts
    ADD CONSTRAINT rental_contracts_pkey PRIMARY KEY (id);


--
-- Name: safe_account_leases safe_account_leases_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.safe_account_leases
    ADD CONSTRAINT safe_account_leases_pkey PRIMARY KEY (token_hash);


--
-- Name: safe_accounts safe_accounts_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.safe_accounts
    ADD CONSTRAINT safe_accounts_pkey PRIMARY KEY (company_id, user_id);


--
-- Name: safe_backend safe_backend_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.safe_backend
    ADD CONSTRAINT safe_backend_pkey PRIMARY KEY (singleton);


--
-- Name: safe_company_modes safe_company_modes_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.safe_company_modes
    ADD CONSTRAINT safe_company_modes_pkey PRIMARY KEY (company_id);


--
-- Name: safe_devices safe_devices_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.safe_devices
    ADD CONSTRAINT safe_devices_pkey PRIMARY KEY (company_id, id);


--
-- Name: safe_entries safe_entries_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.safe_entries
    ADD CONSTRAINT safe_entries_pkey PRIMARY KEY (id);


--
-- Name: safe_envelopes safe_envelopes_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.safe_envelopes
    ADD CONSTRAINT safe_envelopes_pkey PRIMARY KEY (space_id, device_id);


--
-- Name: safe_space_access safe_space_access_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.safe_space_access
    ADD CONSTRAINT safe_space_access_pkey PRIMARY KEY (space_id, user_id);


--
-- Name: safe_spaces safe_spaces_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.safe_spaces
    ADD CONSTRAINT safe_spaces_pkey PRIMARY KEY (id);


--
-- Name: self_ticket_counters self_ticket_counters_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.self_ticket_counters
    ADD CONSTRAINT self_ticket_counters_pkey PRIMARY KEY (company_id);


--
-- Name: self_ticket_history self_ticket_history_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.self_ticket_history
    ADD CONSTRAINT self_ticket_history_pkey PRIMARY KEY (id);


--
-- Name: self_ticketing_accounts self_ticketing_accounts_company_id_customer_id_email_key; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.self_ticketing_accounts
    ADD CONSTRAINT self_ticketing_accounts_company_id_customer_id_email_key UNIQUE (company_id, customer_id, email);


--
-- Name: self_ticketing_accounts self_ticketing_accounts_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.self_ticketing_accounts
    ADD CONSTRAINT self_ticketing_accounts_pkey PRIMARY KEY (id);


--
-- Name: self_ticketing_contract_ends self_ticketing_contract_ends_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.self_ticketing_contract_ends
    ADD CONSTRAINT self_ticketing_contract_ends_pkey PRIMARY KEY (customer_id);


--
-- Name: self_tickets self_tickets_company_id_number_key; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.self_tickets
    ADD CONSTRAINT self_tickets_company_id_number_key UNIQUE (company_id, number);


--
-- Name: self_tickets self_tickets_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.self_tickets
    ADD CONSTRAINT self_tickets_pkey PRIMARY KEY (id);


--
-- Name: server_activation_codes server_activation_codes_code_sha256_key; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.server_activation_codes
    ADD CONSTRAINT server_activation_codes_code_sha256_key UNIQUE (code_sha256);


--
-- Name: server_activation_codes server_activation_codes_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.server_activation_codes
    ADD CONSTRAINT server_activation_codes_pkey PRIMARY KEY (id);


--
-- Name: server_nodes server_nodes_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.server_nodes
    ADD CONSTRAINT server_nodes_pkey PRIMARY KEY (id);


--
-- Name: server_nodes server_nodes_token_sha256_key; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.server_nodes
    ADD CONSTRAINT server_nodes_token_sha256_key UNIQUE (token_sha256);


--
-- Name: site_survey_estimate_requests site_survey_estimate_requests_company_id_site_survey_id_key; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.site_survey_estimate_requests
    ADD CONSTRAINT site_survey_estimate_requests_company_id_site_survey_id_key UNIQUE (company_id, site_survey_id);


--
-- Name: site_survey_estimate_requests site_survey_estimate_requests_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.site_survey_estimate_requests
    ADD CONSTRAINT site_survey_estimate_requests_pkey PRIMARY KEY (id);


--
-- Name: site_surveys site_surveys_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.site_surveys
    ADD CONSTRAINT site_surveys_pkey PRIMARY KEY (id);


--
-- Name: sites sites_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.sites
    ADD CONSTRAINT sites_pkey PRIMARY KEY (id);


--
-- Name: support_requests support_requests_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.support_requests
    ADD CONSTRAINT support_requests_pkey PRIMARY KEY (id);


--
-- Name: systems systems_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.systems
    ADD CONSTRAINT systems_pkey PRIMARY KEY (id);


--
-- Name: user_presence user_presence_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.user_presence
    ADD CONSTRAINT user_presence_pkey PRIMARY KEY (company_id, user_id);


--
-- Name: vault_devices vault_devices_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.vault_devices
    ADD CONSTRAINT vault_devices_pkey PRIMARY KEY (id);


--
-- Name: vault_entries vault_entries_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.vault_entries
    ADD CONSTRAINT vault_entries_pkey PRIMARY KEY (id);


--
-- Name: vault_key_envelopes vault_key_envelopes_company_id_device_id_key; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.vault_key_envelopes
    ADD CONSTRAINT vault_key_envelopes_company_id_device_id_key UNIQUE (company_id, device_id);


--
-- Name: vault_key_envelopes vault_key_envelopes_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.vault_key_envelopes
    ADD CONSTRAINT vault_key_envelopes_pkey PRIMARY KEY (id);


--
-- Name: vault_key_state vault_key_state_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.vault_key_state
    ADD CONSTRAINT vault_key_state_pkey PRIMARY KEY (company_id);


--
-- Name: work_orders work_orders_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.work_orders
    ADD CONSTRAINT work_orders_pkey PRIMARY KEY (id);


--
-- Name: chat_attachments chat_attachments_pkey; Type: CONSTRAINT; Schema: relay; Owner: postgres
--

ALTER TABLE ONLY relay.chat_attachments
    ADD CONSTRAINT chat_attachments_pkey PRIMARY KEY (id);


--
-- Name: chat_board_acks chat_board_acks_pkey; Type: CONSTRAINT; Schema: relay; Owner: postgres
--

ALTER TABLE ONLY relay.chat_board_acks
    ADD CONSTRAINT chat_board_acks_pkey PRIMARY KEY (message_id, user_id);


--
-- Name: chat_login_tokens chat_login_tokens_pkey; Type: CONSTRAINT; Schema: relay; Owner: postgres
--

ALTER TABLE ONLY relay.chat_login_tokens
    ADD CONSTRAINT chat_login_tokens_pkey PRIMARY KEY (token_hash);


--
-- Name: chat_room_members chat_room_members_pkey; Type: CONSTRAINT; Schema: relay; Owner: postgres
--

ALTER TABLE ONLY relay.chat_room_members
    ADD CONSTRAINT chat_room_members_pkey PRIMARY KEY (room_id, user_id);


--
-- Name: chat_room_messages chat_room_messages_pkey; Type: CONSTRAINT; Schema: relay; Owner: postgres
--

ALTER TABLE ONLY relay.chat_room_messages
    ADD CONSTRAINT chat_room_messages_pkey PRIMARY KEY (id);


--
-- Name: chat_room_messages chat_room_messages_sender_transaction_id_key; Type: CONSTRAINT; Schema: relay; Owner: postgres
--

ALTER TABLE ONLY relay.chat_room_messages
    ADD CONSTRAINT chat_room_messages_sender_transaction_id_key UNIQUE (sender, transaction_id);


--
-- Name: chat_rooms chat_rooms_pkey; Type: CONSTRAINT; Schema: relay; Owner: postgres
--

ALTER TABLE ONLY relay.chat_rooms
    ADD CONSTRAINT chat_rooms_pkey PRIMARY KEY (id);


--
-- Name: chat_sessions chat_sessions_pkey; Type: CONSTRAINT; Schema: relay; Owner: postgres
--

ALTER TABLE ONLY relay.chat_sessions
    ADD CONSTRAINT chat_sessions_pkey PRIMARY KEY (token_hash);


--
-- Name: document_reservations document_reservations_pkey; Type: CONSTRAINT; Schema: relay; Owner: postgres
--

ALTER TABLE ONLY relay.document_reservations
    ADD CONSTRAINT document_reservations_pkey PRIMARY KEY (document_id);


--
-- Name: document_servers document_servers_pkey; Type: CONSTRAINT; Schema: relay; Owner: postgres
--

ALTER TABLE ONLY relay.document_servers
    ADD CONSTRAINT document_servers_pkey PRIMARY KEY (id);


--
-- Name: pairing_codes pairing_codes_pkey; Type: CONSTRAINT; Schema: relay; Owner: postgres
--

ALTER TABLE ONLY relay.pairing_codes
    ADD CONSTRAINT pairing_codes_pkey PRIMARY KEY (code_hash);


--
-- Name: push_queue push_queue_pkey; Type: CONSTRAINT; Schema: relay; Owner: postgres
--

ALTER TABLE ONLY relay.push_queue
    ADD CONSTRAINT push_queue_pkey PRIMARY KEY (id);


--
-- Name: push_registrations push_registrations_company_id_user_id_installation_key; Type: CONSTRAINT; Schema: relay; Owner: postgres
--

ALTER TABLE ONLY relay.push_registrations
    ADD CONSTRAINT push_registrations_company_id_user_id_installation_key UNIQUE (company_id, user_id, installation);


--
-- Name: push_registrations push_registrations_pkey; Type: CONSTRAINT; Schema: relay; Owner: postgres
--

ALTER TABLE ONLY relay.push_registrations
    ADD CONSTRAINT push_registrations_pkey PRIMARY KEY (id);


--
-- Name: buckets buckets_name_key; Type: CONSTRAINT; Schema: storage; Owner: postgres
--

ALTER TABLE ONLY storage.buckets
    ADD CONSTRAINT buckets_name_key UNIQUE (name);


--
-- Name: buckets buckets_pkey; Type: CONSTRAINT; Schema: storage; Owner: postgres
--

ALTER TABLE ONLY storage.buckets
    ADD CONSTRAINT buckets_pkey PRIMARY KEY (id);


--
-- Name: objects objects_bucket_id_name_key; Type: CONSTRAINT; Schema: storage; Owner: postgres
--

ALTER TABLE ONLY storage.objects
    ADD CONSTRAINT objects_bucket_id_name_key UNIQUE (bucket_id, name);


--
-- Name: objects objects_pkey; Type: CONSTRAINT; Schema: storage; Owner: postgres
--

ALTER TABLE ONLY storage.objects
    ADD CONSTRAINT objects_pkey PRIMARY KEY (id);


--
-- Name: passkeys_user_id_idx; Type: INDEX; Schema: auth; Owner: postgres
--

CREATE INDEX passkeys_user_id_idx ON auth.passkeys USING btree (user_id);


--
-- Name: sessions_user_id_idx; Type: INDEX; Schema: auth; Owner: postgres
--

CREATE INDEX sessions_user_id_idx ON auth.sessions USING btree (user_id);


--
-- Name: users_email_key; Type: INDEX; Schema: auth; Owner: postgres
--

CREATE UNIQUE INDEX users_email_key ON auth.users USING btree (lower(email));


--
-- Name: webauthn_challenges_expires_at_idx; Type: INDEX; Schema: auth; Owner: postgres
--

CREATE INDEX webauthn_challenges_expires_at_idx ON auth.webauthn_challenges USING btree (expires_at);


--
-- Name: activities_company_list; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX activities_company_list ON public.activities USING btree (company_id, started_at DESC NULLS LAST, id);


--
-- Name: activities_customer; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX activities_customer ON public.activities USING btree (customer_id);


--
-- Name: activities_work_order; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX activities_work_order ON public.activities USING btree (work_order_id);


--
-- Name: alarm_areas_device_list; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX alarm_areas_device_list ON public.alarm_areas USING btree (device_id, area_number DESC NULLS LAST, id);


--
-- Name: alarm_zone_areas_area; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX alarm_zone_areas_area ON public.alarm_zone_areas USING btree (area_id);


--
-- Name: alarm_zone_areas_device; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX alarm_zone_areas_device ON public.alarm_zone_areas USING btree (device_id, "position");


--
-- Name: alarm_zones_device_list; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX alarm_zones_device_list ON public.alarm_zones USING btree (device_id, zone_number DESC NULLS LAST, id);


--
-- Name: app_devices_company_idx; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX app_devices_company_idx ON public.app_devices USING btree (company_id, created_at DESC);


--
-- Name: app_releases_newest; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX app_releases_newest ON public.app_releases USING btree (platform, channel, published_at DESC NULLS LAST);


--
-- Name: audit_events_company_newest; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX audit_events_company_newest ON public.audit_events USING btree (company_id, created_at DESC NULLS LAST);


--
-- Name: audit_events_company_type_newest; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX audit_events_company_type_newest ON public.audit_events USING btree (company_id, event_type, created_at DESC NULLS LAST);


--
-- Name: calendar_conflicts_company; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX calendar_conflicts_company ON public.calendar_conflicts USING btree (company_id, created_at DESC, id);


--
-- Name: calendar_conflicts_connection; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX calendar_conflicts_connection ON public.calendar_conflicts USING btree (connection_id);


--
-- Name: calendar_conflicts_entry; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX calendar_conflicts_entry ON public.calendar_conflicts USING btree (entry_id);


--
-- Name: calendar_connections_company; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX calendar_connections_company ON public.calendar_connections USING btree (company_id, created_at DESC, id);


--
-- Name: calendar_entries_company_source; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX calendar_entries_company_source ON public.calendar_entries USING btree (company_id, source, id DESC);


--
-- Name: calendar_entry_failures_entry; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX calendar_entry_failures_entry ON public.calendar_entry_failures USING btree (entry_id);


--
-- Name: calendar_entry_links_entry; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX calendar_entry_links_entry ON public.calendar_entry_links USING btree (entry_id);


--
-- Name: company_invitations_company_status_newest; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX company_invitations_company_status_newest ON public.company_invitations USING btree (company_id, status, created_at DESC NULLS LAST, id);


--
-- Name: company_invitations_email_idx; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX company_invitations_email_idx ON public.company_invitations USING btree (lower(email)) WHERE (status = 'pending'::text);


--
-- Name: company_members_user_company; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX company_members_user_company ON public.company_members USING btree (user_id, company_id DESC NULLS LAST);


--
-- Name: contract_checks_customer; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX contract_checks_customer ON public.contract_checks USING btree (customer_id);


--
-- Name: contract_checks_customer_list; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX contract_checks_customer_list ON public.contract_checks USING btree (company_id, customer_id, performed_at DESC, id);


--
-- Name: contract_checks_system; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX contract_checks_system ON public.contract_checks USING btree (system_id);


--
-- Name: customers_company_active_created_id; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX customers_company_active_created_id ON public.customers USING btree (company_id, active, created_at DESC NULLS LAST, id);


--
-- Name: customers_company_active_id; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX customers_company_active_id ON public.customers USING btree (company_id, active, id);


--
-- Name: devices_customer; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX devices_customer ON public.devices USING btree (customer_id);


--
-- Name: devices_system_list; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX devices_system_list ON public.devices USING btree (system_id, active, created_at DESC NULLS LAST, id);


--
-- Name: documents_activity; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX documents_activity ON public.documents USING btree (activity_id);


--
-- Name: documents_company_list; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX documents_company_list ON public.documents USING btree (company_id, active, created_at DESC, id DESC);


--
-- Name: documents_contract_check; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX documents_contract_check ON public.documents USING btree (contract_check_id);


--
-- Name: documents_customer; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX documents_customer ON public.documents USING btree (customer_id);


--
-- Name: documents_intervention; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX documents_intervention ON public.documents USING btree (intervention_id);


--
-- Name: documents_site_survey; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX documents_site_survey ON public.documents USING btree (site_survey_id);


--
-- Name: documents_storage_path; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX documents_storage_path ON public.documents USING btree (storage_path);


--
-- Name: documents_system; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX documents_system ON public.documents USING btree (system_id);


--
-- Name: documents_work_order; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX documents_work_order ON public.documents USING btree (work_order_id);


--
-- Name: interventions_company_id; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX interventions_company_id ON public.interventions USING btree (company_id, id);


--
-- Name: interventions_company_list; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX interventions_company_list ON public.interventions USING btree (company_id, scheduled_at DESC NULLS LAST, id);


--
-- Name: interventions_company_statistics; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX interventions_company_statistics ON public.interventions USING btree (company_id, statistics_at);


--
-- Name: interventions_customer; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX interventions_customer ON public.interventions USING btree (customer_id);


--
-- Name: interventions_system; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX interventions_system ON public.interventions USING btree (system_id);


--
-- Name: material_requests_company_list; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX material_requests_company_list ON public.material_requests USING btree (company_id, created_at DESC NULLS LAST, id);


--
-- Name: material_requests_customer; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX material_requests_customer ON public.material_requests USING btree (customer_id);


--
-- Name: material_requests_intervention; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX material_requests_intervention ON public.material_requests USING btree (intervention_id);


--
-- Name: network_ports_connected; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX network_ports_connected ON public.network_ports USING btree (connected_device_id);


--
-- Name: network_ports_device_list; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX network_ports_device_list ON public.network_ports USING btree (device_id, port_number DESC NULLS LAST, id);


--
-- Name: notification_deliveries_company_list; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX notification_deliveries_company_list ON public.notification_deliveries USING btree (company_id, created_at DESC NULLS LAST, id);


--
-- Name: platform_logs_newest; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX platform_logs_newest ON public.platform_logs USING btree (created_at DESC);


--
-- Name: rental_contracts_company_created; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX rental_contracts_company_created ON public.rental_contracts USING btree (company_id, created_at DESC, id);


--
-- Name: rental_contracts_company_customer; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX rental_contracts_company_customer ON public.rental_contracts USING btree (company_id, customer_id);


--
-- Name: rental_contracts_company_id; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX rental_contracts_company_id ON public.rental_contracts USING btree (company_id, id);


--
-- Name: rental_contracts_contract_document; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX rental_contracts_contract_document ON public.rental_contracts USING btree (contract_document_id);


--
-- Name: safe_account_leases_user; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX safe_account_leases_user ON public.safe_account_leases USING btree (company_id, user_id);


--
-- Name: safe_entries_page; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX safe_entries_page ON public.safe_entries USING btree (space_id, id);


--
-- Name: safe_space_access_user; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX safe_space_access_user ON public.safe_space_access USING btree (user_id, company_id);


--
-- Name: safe_spaces_company_area; Type: INDEX; Schema: public; Owner: postgres
--

CREATE UNIQUE INDEX safe_spaces_company_area ON public.safe_spaces USING btree (company_id) WHERE (owner_id IS NULL);


--
-- Name: safe_spaces_personal_area; Type: INDEX; Schema: public; Owner: postgres
--

CREATE UNIQUE INDEX safe_spaces_personal_area ON public.safe_spaces USING btree (company_id, owner_id) WHERE (owner_id IS NOT NULL);


--
-- Name: self_ticket_history_ticket; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX self_ticket_history_ticket ON public.self_ticket_history USING btree (ticket_id, created_at, id);


--
-- Name: self_ticketing_accounts_email; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX self_ticketing_accounts_email ON public.self_ticketing_accounts USING btree (email) WHERE (status = 'invited'::text);


--
-- Name: self_ticketing_accounts_user; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX self_ticketing_accounts_user ON public.self_ticketing_accounts USING btree (user_id) WHERE (status = 'active'::text);


--
-- Name: self_tickets_company_list; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX self_tickets_company_list ON public.self_tickets USING btree (company_id, opened_at DESC, number DESC);


--
-- Name: self_tickets_customer_list; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX self_tickets_customer_list ON public.self_tickets USING btree (customer_id, opened_at DESC, number DESC);


--
-- Name: self_tickets_intervention; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX self_tickets_intervention ON public.self_tickets USING btree (intervention_id) WHERE (intervention_id IS NOT NULL);


--
-- Name: self_tickets_opened_by; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX self_tickets_opened_by ON public.self_tickets USING btree (opened_by, opened_at);


--
-- Name: server_activation_codes_company; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX server_activation_codes_company ON public.server_activation_codes USING btree (company_id, created_at, id);


--
-- Name: server_nodes_company; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX server_nodes_company ON public.server_nodes USING btree (company_id, created_at, id);


--
-- Name: site_survey_estimate_requests_survey; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX site_survey_estimate_requests_survey ON public.site_survey_estimate_requests USING btree (site_survey_id);


--
-- Name: site_surveys_company_list; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX site_surveys_company_list ON public.site_surveys USING btree (company_id, created_at DESC, id);


--
-- Name: site_surveys_company_schedule; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX site_surveys_company_schedule ON public.site_surveys USING btree (company_id, scheduled_at DESC, id) WHERE (scheduled_at IS NOT NULL);


--
-- Name: site_surveys_customer; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX site_surveys_customer ON public.site_surveys USING btree (customer_id);


--
-- Name: site_surveys_work_order; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX site_surveys_work_order ON public.site_surveys USING btree (converted_work_order_id);


--
-- Name: support_requests_company_newest; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX support_requests_company_newest ON public.support_requests USING btree (company_id, created_at DESC);


--
-- Name: support_requests_newest; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX support_requests_newest ON public.support_requests USING btree (created_at DESC);


--
-- Name: support_requests_open; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX support_requests_open ON public.support_requests USING btree (created_at DESC) WHERE (status = ANY (ARRAY['pending'::text, 'active'::text]));


--
-- Name: systems_company_list; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX systems_company_list ON public.systems USING btree (company_id, active, created_at DESC NULLS LAST, id);


--
-- Name: systems_customer_list; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX systems_customer_list ON public.systems USING btree (customer_id, active, created_at DESC NULLS LAST, id);


--
-- Name: vault_devices_company_list; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX vault_devices_company_list ON public.vault_devices USING btree (company_id, created_at DESC NULLS LAST, id);


--
-- Name: vault_devices_user_list; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX vault_devices_user_list ON public.vault_devices USING btree (company_id, user_id, created_at DESC NULLS LAST, id);


--
-- Name: vault_entries_company; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX vault_entries_company ON public.vault_entries USING btree (company_id, encryption_version, id);


--
-- Name: vault_entries_system_list; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX vault_entries_system_list ON public.vault_entries USING btree (system_id, active, created_at DESC NULLS LAST, id);


--
-- Name: work_orders_company_list; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX work_orders_company_list ON public.work_orders USING btree (company_id, created_at DESC NULLS LAST, id);


--
-- Name: work_orders_customer; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX work_orders_customer ON public.work_orders USING btree (customer_id);


--
-- Name: chat_attachments_room_idx; Type: INDEX; Schema: relay; Owner: postgres
--

CREATE INDEX chat_attachments_room_idx ON relay.chat_attachments USING btree (room_id);


--
-- Name: chat_room_members_user_idx; Type: INDEX; Schema: relay; Owner: postgres
--

CREATE INDEX chat_room_members_user_idx ON relay.chat_room_members USING btree (user_id, room_id);


--
-- Name: chat_room_messages_room_idx; Type: INDEX; Schema: relay; Owner: postgres
--

CREATE INDEX chat_room_messages_room_idx ON relay.chat_room_messages USING btree (room_id, id);


--
-- Name: chat_rooms_company_idx; Type: INDEX; Schema: relay; Owner: postgres
--

CREATE INDEX chat_rooms_company_idx ON relay.chat_rooms USING btree (company_id);


--
-- Name: document_servers_company; Type: INDEX; Schema: relay; Owner: postgres
--

CREATE INDEX document_servers_company ON relay.document_servers USING btree (company_id);


--
-- Name: push_queue_registration_idx; Type: INDEX; Schema: relay; Owner: postgres
--

CREATE INDEX push_queue_registration_idx ON relay.push_queue USING btree (registration_id, id);


--
-- Name: push_registrations_member_idx; Type: INDEX; Schema: relay; Owner: postgres
--

CREATE INDEX push_registrations_member_idx ON relay.push_registrations USING btree (company_id, user_id);


--
-- Name: sessions sessions_ended; Type: TRIGGER; Schema: auth; Owner: postgres
--

CREATE TRIGGER sessions_ended AFTER DELETE ON auth.sessions FOR EACH ROW EXECUTE FUNCTION auth.session_ended();


--
-- Name: activities activities_guard; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER activities_guard BEFORE INSERT ON public.activities FOR EACH ROW EXECUTE FUNCTION public.activities_guard();


--
-- Name: alarm_areas alarm_areas_keep_owner; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER alarm_areas_keep_owner BEFORE UPDATE ON public.alarm_areas FOR EACH ROW EXECUTE FUNCTION public.alarm_rows_keep_owner();


--
-- Name: alarm_areas alarm_areas_set_author; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER alarm_areas_set_author BEFORE INSERT ON public.alarm_areas FOR EACH ROW EXECUTE FUNCTION public.systems_set_author();


--
-- Name: alarm_zones alarm_zones_keep_owner; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER alarm_zones_keep_owner BEFORE UPDATE ON public.alarm_zones FOR EACH ROW EXECUTE FUNCTION public.alarm_rows_keep_owner();


--
-- Name: alarm_zones alarm_zones_set_author; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER alarm_zones_set_author BEFORE INSERT ON public.alarm_zones FOR EACH ROW EXECUTE FUNCTION public.systems_set_author();


--
-- Name: app_devices app_devices_request_push; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER app_devices_request_push AFTER INSERT ON public.app_devices FOR EACH ROW EXECUTE FUNCTION public.app_device_request_push();


--
-- Name: app_releases app_releases_logged; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER app_releases_logged AFTER INSERT OR UPDATE ON public.app_releases FOR EACH ROW EXECUTE FUNCTION public.app_releases_logged();


--
-- Name: app_releases app_releases_owned; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER app_releases_owned BEFORE INSERT OR UPDATE ON public.app_releases FOR EACH ROW EXECUTE FUNCTION public.app_releases_owned();


--
-- Name: audit_events audit_events_guard; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER audit_events_guard BEFORE INSERT ON public.audit_events FOR EACH ROW EXECUTE FUNCTION public.audit_events_guard();


--
-- Name: audit_events audit_events_stamp; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER audit_events_stamp BEFORE INSERT ON public.audit_events FOR EACH ROW EXECUTE FUNCTION public.audit_events_stamp();


--
-- Name: audit_events audit_events_vault_import_label; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER audit_events_vault_import_label BEFORE INSERT ON public.audit_events FOR EACH ROW EXECUTE FUNCTION public.audit_events_vault_import_label();


--
-- Name: calendar_conflicts calendar_conflicts_company; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER calendar_conflicts_company BEFORE INSERT OR UPDATE ON public.calendar_conflicts FOR EACH ROW EXECUTE FUNCTION public.calendar_conflicts_company();


--
-- Name: companies companies_architecture_default; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER companies_architecture_default AFTER INSERT ON public.companies FOR EACH ROW EXECUTE FUNCTION public.company_architecture_default();


--
-- Name: companies companies_guard_owner_columns; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER companies_guard_owner_columns BEFORE UPDATE ON public.companies FOR EACH ROW EXECUTE FUNCTION public.companies_guard_owner_columns();


--
-- Name: company_members company_members_technician_from_role; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER company_members_technician_from_role BEFORE INSERT OR UPDATE OF role, active ON public.company_members FOR EACH ROW EXECUTE FUNCTION public.company_member_technician_from_role();


--
-- Name: company_notification_settings company_notification_settings_stamp; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER company_notification_settings_stamp BEFORE INSERT OR UPDATE ON public.company_notification_settings FOR EACH ROW EXECUTE FUNCTION public.company_notification_settings_stamp();


--
-- Name: contract_checks contract_checks_guard; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER contract_checks_guard BEFORE INSERT OR UPDATE ON public.contract_checks FOR EACH ROW EXECUTE FUNCTION public.contract_checks_guard();


--
-- Name: contract_checks contract_checks_rules; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER contract_checks_rules BEFORE INSERT OR UPDATE ON public.contract_checks FOR EACH ROW EXECUTE FUNCTION public.contract_checks_rules();


--
-- Name: customers customers_keep_owner; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER customers_keep_owner BEFORE UPDATE ON public.customers FOR EACH ROW EXECUTE FUNCTION public.customers_keep_owner();


--
-- Name: customers customers_set_author; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER customers_set_author BEFORE INSERT ON public.customers FOR EACH ROW EXECUTE FUNCTION public.customers_set_author();


--
-- Name: customers customers_validate_row; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER customers_validate_row BEFORE INSERT OR UPDATE ON public.customers FOR EACH ROW EXECUTE FUNCTION public.customers_validate_row();


--
-- Name: devices devices_keep_owner; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER devices_keep_owner BEFORE UPDATE ON public.devices FOR EACH ROW EXECUTE FUNCTION public.devices_keep_owner();


--
-- Name: devices devices_set_author; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER devices_set_author BEFORE INSERT ON public.devices FOR EACH ROW EXECUTE FUNCTION public.systems_set_author();


--
-- Name: documents documents_check_report_note; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER documents_check_report_note BEFORE UPDATE ON public.documents FOR EACH ROW EXECUTE FUNCTION public.documents_check_report_note();


--
-- Name: documents documents_guard; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER documents_guard BEFORE INSERT OR UPDATE ON public.documents FOR EACH ROW EXECUTE FUNCTION public.documents_guard();


--
-- Name: documents documents_links; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER documents_links BEFORE INSERT OR UPDATE ON public.documents FOR EACH ROW EXECUTE FUNCTION public.documents_links();


--
-- Name: documents documents_record_report_columns; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER documents_record_report_columns BEFORE UPDATE ON public.documents FOR EACH ROW EXECUTE FUNCTION public.documents_record_report_columns();


--
-- Name: documents documents_storage_path; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER documents_storage_path BEFORE INSERT OR UPDATE ON public.documents FOR EACH ROW EXECUTE FUNCTION public.documents_storage_path();


--
-- Name: interventions interventions_assignment_push; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER interventions_assignment_push AFTER INSERT OR UPDATE OF technician_user_id ON public.interventions FOR EACH ROW EXECUTE FUNCTION public.intervention_assignment_push();


--
-- Name: interventions interventions_completion_rules; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER interventions_completion_rules BEFORE INSERT OR UPDATE ON public.interventions FOR EACH ROW EXECUTE FUNCTION public.interventions_completion_rules();


--
-- Name: interventions interventions_guard; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER interventions_guard BEFORE INSERT OR UPDATE ON public.interventions FOR EACH ROW EXECUTE FUNCTION public.interventions_guard();


--
-- Name: interventions interventions_self_ticket_follow; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER interventions_self_ticket_follow AFTER UPDATE OF status, technician_user_id ON public.interventions FOR EACH ROW EXECUTE FUNCTION public.self_ticket_follow_intervention();


--
-- Name: material_requests material_requests_push; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER material_requests_push AFTER INSERT ON public.material_requests FOR EACH ROW EXECUTE FUNCTION public.material_request_push();


--
-- Name: network_ports network_ports_keep_owner; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER network_ports_keep_owner BEFORE UPDATE ON public.network_ports FOR EACH ROW EXECUTE FUNCTION public.network_ports_keep_owner();


--
-- Name: network_ports network_ports_set_author; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER network_ports_set_author BEFORE INSERT ON public.network_ports FOR EACH ROW EXECUTE FUNCTION public.systems_set_author();


--
-- Name: rental_contracts rental_contracts_guard; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER rental_contracts_guard BEFORE INSERT OR UPDATE ON public.rental_contracts FOR EACH ROW EXECUTE FUNCTION public.rental_contracts_guard();


--
-- Name: rental_contracts rental_contracts_rules; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER rental_contracts_rules BEFORE INSERT OR UPDATE ON public.rental_contracts FOR EACH ROW EXECUTE FUNCTION public.rental_contracts_rules();


--
-- Name: server_nodes server_nodes_operator_logged; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER server_nodes_operator_logged AFTER UPDATE OF status, disabled_at ON public.server_nodes FOR EACH ROW EXECUTE FUNCTION public.server_nodes_operator_logged();


--
-- Name: server_nodes server_nodes_release_destination; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER server_nodes_release_destination AFTER DELETE OR UPDATE OF status, disabled_at ON public.server_nodes FOR EACH ROW EXECUTE FUNCTION public.server_nodes_release_destination();


--
-- Name: site_survey_estimate_requests site_survey_estimate_requests_guard; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER site_survey_estimate_requests_guard BEFORE INSERT OR UPDATE ON public.site_survey_estimate_requests FOR EACH ROW EXECUTE FUNCTION public.site_survey_estimate_requests_guard();


--
-- Name: site_surveys site_surveys_guard; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER site_surveys_guard BEFORE INSERT OR UPDATE ON public.site_surveys FOR EACH ROW EXECUTE FUNCTION public.site_surveys_guard();


--
-- Name: site_surveys site_surveys_rules; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER site_surveys_rules BEFORE INSERT OR UPDATE ON public.site_surveys FOR EACH ROW EXECUTE FUNCTION public.site_surveys_rules();


--
-- Name: systems systems_keep_owner; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER systems_keep_owner BEFORE UPDATE ON public.systems FOR EACH ROW EXECUTE FUNCTION public.systems_keep_owner();


--
-- Name: systems systems_move_devices; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER systems_move_devices AFTER UPDATE OF customer_id ON public.systems FOR EACH ROW WHEN ((new.customer_id IS DISTINCT FROM old.customer_id)) EXECUTE FUNCTION public.systems_move_devices();


--
-- Name: systems systems_move_vault_entries; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER systems_move_vault_entries AFTER UPDATE OF customer_id ON public.systems FOR EACH ROW WHEN ((new.customer_id IS DISTINCT FROM old.customer_id)) EXECUTE FUNCTION public.systems_move_vault_entries();


--
-- Name: systems systems_set_author; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER systems_set_author BEFORE INSERT ON public.systems FOR EACH ROW EXECUTE FUNCTION public.systems_set_author();


--
-- Name: user_presence user_presence_stamp; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER user_presence_stamp BEFORE INSERT OR UPDATE ON public.user_presence FOR EACH ROW EXECUTE FUNCTION public.user_presence_stamp();


--
-- Name: vault_devices vault_devices_guard; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER vault_devices_guard BEFORE INSERT OR UPDATE ON public.vault_devices FOR EACH ROW EXECUTE FUNCTION public.vault_devices_guard();


--
-- Name: vault_devices vault_devices_request_push; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER vault_devices_request_push AFTER INSERT ON public.vault_devices FOR EACH ROW EXECUTE FUNCTION public.vault_device_request_push();


--
-- Name: vault_entries vault_entries_guard; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER vault_entries_guard BEFORE INSERT OR UPDATE ON public.vault_entries FOR EACH ROW EXECUTE FUNCTION public.vault_entries_guard();


--
-- Name: vault_key_envelopes vault_key_envelopes_guard; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER vault_key_envelopes_guard BEFORE INSERT OR UPDATE ON public.vault_key_envelopes FOR EACH ROW EXECUTE FUNCTION public.vault_key_envelopes_guard();


--
-- Name: vault_key_state vault_key_state_guard; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER vault_key_state_guard BEFORE INSERT OR UPDATE ON public.vault_key_state FOR EACH ROW EXECUTE FUNCTION public.vault_key_state_guard();


--
-- Name: work_orders work_orders_guard; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER work_orders_guard BEFORE INSERT OR UPDATE ON public.work_orders FOR EACH ROW EXECUTE FUNCTION public.work_orders_guard();


--
-- Name: app_devices zz_touch_updated_at; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER zz_touch_updated_at BEFORE UPDATE ON public.app_devices FOR EACH ROW EXECUTE FUNCTION public.touch_updated_at();


--
-- Name: calendar_connection_secrets zz_touch_updated_at; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER zz_touch_updated_at BEFORE UPDATE ON public.calendar_connection_secrets FOR EACH ROW EXECUTE FUNCTION public.touch_updated_at();


--
-- Name: calendar_entries zz_touch_updated_at; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER zz_touch_updated_at BEFORE UPDATE ON public.calendar_entries FOR EACH ROW EXECUTE FUNCTION public.touch_updated_at();


--
-- Name: companies zz_touch_updated_at; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER zz_touch_updated_at BEFORE UPDATE ON public.companies FOR EACH ROW EXECUTE FUNCTION public.touch_updated_at();


--
-- Name: company_architecture_entitlements zz_touch_updated_at; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER zz_touch_updated_at BEFORE UPDATE ON public.company_architecture_entitlements FOR EACH ROW EXECUTE FUNCTION public.touch_updated_at();


--
-- Name: company_member_permissions zz_touch_updated_at; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER zz_touch_updated_at BEFORE UPDATE ON public.company_member_permissions FOR EACH ROW EXECUTE FUNCTION public.touch_updated_at();


--
-- Name: company_members zz_touch_updated_at; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER zz_touch_updated_at BEFORE UPDATE ON public.company_members FOR EACH ROW EXECUTE FUNCTION public.touch_updated_at();


--
-- Name: company_notification_settings zz_touch_updated_at; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER zz_touch_updated_at BEFORE UPDATE ON public.company_notification_settings FOR EACH ROW EXECUTE FUNCTION public.touch_updated_at();


--
-- Name: contract_checks zz_touch_updated_at; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER zz_touch_updated_at BEFORE UPDATE ON public.contract_checks FOR EACH ROW EXECUTE FUNCTION public.touch_updated_at();


--
-- Name: customers zz_touch_updated_at; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER zz_touch_updated_at BEFORE UPDATE ON public.customers FOR EACH ROW EXECUTE FUNCTION public.touch_updated_at();


--
-- Name: documents zz_touch_updated_at; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER zz_touch_updated_at BEFORE UPDATE ON public.documents FOR EACH ROW EXECUTE FUNCTION public.touch_updated_at();


--
-- Name: interventions zz_touch_updated_at; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER zz_touch_updated_at BEFORE UPDATE ON public.interventions FOR EACH ROW EXECUTE FUNCTION public.touch_updated_at();


--
-- Name: material_requests zz_touch_updated_at; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER zz_touch_updated_at BEFORE UPDATE ON public.material_requests FOR EACH ROW EXECUTE FUNCTION public.touch_updated_at();


--
-- Name: rental_contracts zz_touch_updated_at; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER zz_touch_updated_at BEFORE UPDATE ON public.rental_contracts FOR EACH ROW EXECUTE FUNCTION public.touch_updated_at();


--
-- Name: safe_accounts zz_touch_updated_at; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER zz_touch_updated_at BEFORE UPDATE ON public.safe_accounts FOR EACH ROW EXECUTE FUNCTION public.touch_updated_at();


--
-- Name: safe_company_modes zz_touch_updated_at; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER zz_touch_updated_at BEFORE UPDATE ON public.safe_company_modes FOR EACH ROW EXECUTE FUNCTION public.touch_updated_at();


--
-- Name: safe_entries zz_touch_updated_at; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER zz_touch_updated_at BEFORE UPDATE ON public.safe_entries FOR EACH ROW EXECUTE FUNCTION public.touch_updated_at();


--
-- Name: server_nodes zz_touch_updated_at; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER zz_touch_updated_at BEFORE UPDATE ON public.server_nodes FOR EACH ROW EXECUTE FUNCTION public.touch_updated_at();


--
-- Name: site_survey_estimate_requests zz_touch_updated_at; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER zz_touch_updated_at BEFORE UPDATE ON public.site_survey_estimate_requests FOR EACH ROW EXECUTE FUNCTION public.touch_updated_at();


--
-- Name: site_surveys zz_touch_updated_at; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER zz_touch_updated_at BEFORE UPDATE ON public.site_surveys FOR EACH ROW EXECUTE FUNCTION public.touch_updated_at();


--
-- Name: vault_entries zz_touch_updated_at; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER zz_touch_updated_at BEFORE UPDATE ON public.vault_entries FOR EACH ROW EXECUTE FUNCTION public.touch_updated_at();


--
-- Name: vault_key_state zz_touch_updated_at; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER zz_touch_updated_at BEFORE UPDATE ON public.vault_key_state FOR EACH ROW EXECUTE FUNCTION public.touch_updated_at();


--
-- Name: work_orders zz_touch_updated_at; Type: TRIGGER; Schema: public; Owner: postgres
--

CREATE TRIGGER zz_touch_updated_at BEFORE UPDATE ON public.work_orders FOR EACH ROW EXECUTE FUNCTION public.touch_updated_at();


--
-- Name: chat_room_messages chat_room_messages_push; Type: TRIGGER; Schema: relay; Owner: postgres
--

CREATE TRIGGER chat_room_messages_push AFTER INSERT ON relay.chat_room_messages FOR EACH ROW EXECUTE FUNCTION relay.chat_room_message_push();


--
-- Name: flow_state flow_state_user_id_fkey; Type: FK CONSTRAINT; Schema: auth; Owner: postgres
--

ALTER TABLE ONLY auth.flow_state
    ADD CONSTRAINT flow_state_user_id_fkey FOREIGN KEY (user_id) REFERENCES auth.users(id) ON DELETE CASCADE;


--
-- Name: one_time_tokens one_time_tokens_user_id_fkey; Type: FK CONSTRAINT; Schema: auth; Owner: postgres
--

ALTER TABLE ONLY auth.one_time_tokens
    ADD CONSTRAINT one_time_tokens_user_id_fkey FOREIGN KEY (user_id) REFERENCES auth.users(id) ON DELETE CASCADE;


--
-- Name: passkeys passkeys_user_id_fkey; Type: FK CONSTRAINT; Schema: auth; Owner: postgres
--

ALTER TABLE ONLY auth.passkeys
    ADD CONSTRAINT passkeys_user_id_fkey FOREIGN KEY (user_id) REFERENCES auth.users(id) ON DELETE CASCADE;


--
-- Name: refresh_tokens refresh_tokens_session_id_fkey; Type: FK CONSTRAINT; Schema: auth; Owner: postgres
--

ALTER TABLE ONLY auth.refresh_tokens
    ADD CONSTRAINT refresh_tokens_session_id_fkey FOREIGN KEY (session_id) REFERENCES auth.sessions(id) ON DELETE CASCADE;


--
-- Name: refresh_tokens refresh_tokens_user_id_fkey; Type: FK CONSTRAINT; Schema: auth; Owner: postgres
--

ALTER TABLE ONLY auth.refresh_tokens
    ADD CONSTRAINT refresh_tokens_user_id_fkey FOREIGN KEY (user_id) REFERENCES auth.users(id) ON DELETE CASCADE;


--
-- Name: sessions sessions_user_id_fkey; Type: FK CONSTRAINT; Schema: auth; Owner: postgres
--

ALTER TABLE ONLY auth.sessions
    ADD CONSTRAINT sessions_user_id_fkey FOREIGN KEY (user_id) REFERENCES auth.users(id) ON DELETE CASCADE;


--
-- Name: webauthn_challenges webauthn_challenges_user_id_fkey; Type: FK CONSTRAINT; Schema: auth; Owner: postgres
--

ALTER TABLE ONLY auth.webauthn_challenges
    ADD CONSTRAINT webauthn_challenges_user_id_fkey FOREIGN KEY (user_id) REFERENCES auth.users(id) ON DELETE CASCADE;


--
-- Name: activities activities_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.activities
    ADD CONSTRAINT activities_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: activities activities_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.activities
    ADD CONSTRAINT activities_created_by_fkey FOREIGN KEY (created_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: activities activities_customer_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.activities
    ADD CONSTRAINT activities_customer_id_fkey FOREIGN KEY (customer_id) REFERENCES public.customers(id);


--
-- Name: activities activities_technician_user_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.activities
    ADD CONSTRAINT activities_technician_user_id_fkey FOREIGN KEY (technician_user_id) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: activities activities_work_order_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.activities
    ADD CONSTRAINT activities_work_order_id_fkey FOREIGN KEY (work_order_id) REFERENCES public.work_orders(id) ON DELETE SET NULL;


--
-- Name: alarm_areas alarm_areas_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.alarm_areas
    ADD CONSTRAINT alarm_areas_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: alarm_areas alarm_areas_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.alarm_areas
    ADD CONSTRAINT alarm_areas_created_by_fkey FOREIGN KEY (created_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: alarm_areas alarm_areas_device_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.alarm_areas
    ADD CONSTRAINT alarm_areas_device_id_fkey FOREIGN KEY (device_id) REFERENCES public.devices(id) ON DELETE CASCADE;


--
-- Name: alarm_zone_areas alarm_zone_areas_area_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.alarm_zone_areas
    ADD CONSTRAINT alarm_zone_areas_area_id_fkey FOREIGN KEY (area_id) REFERENCES public.alarm_areas(id) ON DELETE CASCADE;


--
-- Name: alarm_zone_areas alarm_zone_areas_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.alarm_zone_areas
    ADD CONSTRAINT alarm_zone_areas_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: alarm_zone_areas alarm_zone_areas_device_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.alarm_zone_areas
    ADD CONSTRAINT alarm_zone_areas_device_id_fkey FOREIGN KEY (device_id) REFERENCES public.devices(id) ON DELETE CASCADE;


--
-- Name: alarm_zone_areas alarm_zone_areas_zone_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.alarm_zone_areas
    ADD CONSTRAINT alarm_zone_areas_zone_id_fkey FOREIGN KEY (zone_id) REFERENCES public.alarm_zones(id) ON DELETE CASCADE;


--
-- Name: alarm_zones alarm_zones_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.alarm_zones
    ADD CONSTRAINT alarm_zones_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: alarm_zones alarm_zones_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.alarm_zones
    ADD CONSTRAINT alarm_zones_created_by_fkey FOREIGN KEY (created_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: alarm_zones alarm_zones_device_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.alarm_zones
    ADD CONSTRAINT alarm_zones_device_id_fkey FOREIGN KEY (device_id) REFERENCES public.devices(id) ON DELETE CASCADE;


--
-- Name: app_device_sessions app_device_sessions_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.app_device_sessions
    ADD CONSTRAINT app_device_sessions_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: app_device_sessions app_device_sessions_device_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.app_device_sessions
    ADD CONSTRAINT app_device_sessions_device_id_fkey FOREIGN KEY (device_id) REFERENCES public.app_devices(id) ON DELETE SET NULL;


--
-- Name: app_device_sessions app_device_sessions_user_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.app_device_sessions
    ADD CONSTRAINT app_device_sessions_user_id_fkey FOREIGN KEY (user_id) REFERENCES auth.users(id) ON DELETE CASCADE;


--
-- Name: app_devices app_devices_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.app_devices
    ADD CONSTRAINT app_devices_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: app_devices app_devices_decided_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.app_devices
    ADD CONSTRAINT app_devices_decided_by_fkey FOREIGN KEY (decided_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: app_devices app_devices_user_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.app_devices
    ADD CONSTRAINT app_devices_user_id_fkey FOREIGN KEY (user_id) REFERENCES auth.users(id) ON DELETE CASCADE;


--
-- Name: app_releases app_releases_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.app_releases
    ADD CONSTRAINT app_releases_created_by_fkey FOREIGN KEY (created_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: audit_events audit_events_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.audit_events
    ADD CONSTRAINT audit_events_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: calendar_conflicts calendar_conflicts_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.calendar_conflicts
    ADD CONSTRAINT calendar_conflicts_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: calendar_conflicts calendar_conflicts_connection_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.calendar_conflicts
    ADD CONSTRAINT calendar_conflicts_connection_id_fkey FOREIGN KEY (connection_id) REFERENCES public.calendar_connections(id) ON DELETE CASCADE;


--
-- Name: calendar_conflicts calendar_conflicts_entry_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.calendar_conflicts
    ADD CONSTRAINT calendar_conflicts_entry_id_fkey FOREIGN KEY (entry_id) REFERENCES public.calendar_entries(id) ON DELETE CASCADE;


--
-- Name: calendar_connection_secrets calendar_connection_secrets_connection_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.calendar_connection_secrets
    ADD CONSTRAINT calendar_connection_secrets_connection_id_fkey FOREIGN KEY (connection_id) REFERENCES public.calendar_connections(id) ON DELETE CASCADE;


--
-- Name: calendar_connections calendar_connections_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.calendar_connections
    ADD CONSTRAINT calendar_connections_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: calendar_connections calendar_connections_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.calendar_connections
    ADD CONSTRAINT calendar_connections_created_by_fkey FOREIGN KEY (created_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: calendar_entries calendar_entries_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.calendar_entries
    ADD CONSTRAINT calendar_entries_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: calendar_entry_failures calendar_entry_failures_connection_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.calendar_entry_failures
    ADD CONSTRAINT calendar_entry_failures_connection_id_fkey FOREIGN KEY (connection_id) REFERENCES public.calendar_connections(id) ON DELETE CASCADE;


--
-- Name: calendar_entry_failures calendar_entry_failures_entry_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.calendar_entry_failures
    ADD CONSTRAINT calendar_entry_failures_entry_id_fkey FOREIGN KEY (entry_id) REFERENCES public.calendar_entries(id) ON DELETE CASCADE;


--
-- Name: calendar_entry_links calendar_entry_links_connection_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.calendar_entry_links
    ADD CONSTRAINT calendar_entry_links_connection_id_fkey FOREIGN KEY (connection_id) REFERENCES public.calendar_connections(id) ON DELETE CASCADE;


--
-- Name: calendar_entry_links calendar_entry_links_entry_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.calendar_entry_links
    ADD CONSTRAINT calendar_entry_links_entry_id_fkey FOREIGN KEY (entry_id) REFERENCES public.calendar_entries(id) ON DELETE CASCADE;


--
-- Name: calendar_oauth_requests calendar_oauth_requests_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.calendar_oauth_requests
    ADD CONSTRAINT calendar_oauth_requests_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: calendar_oauth_requests calendar_oauth_requests_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.calendar_oauth_requests
    ADD CONSTRAINT calendar_oauth_requests_created_by_fkey FOREIGN KEY (created_by) REFERENCES auth.users(id) ON DELETE CASCADE;


--
-- Name: company_architecture_entitlements company_architecture_entitlements_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.company_architecture_entitlements
    ADD CONSTRAINT company_architecture_entitlements_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: company_invitations company_invitations_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.company_invitations
    ADD CONSTRAINT company_invitations_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: company_invitations company_invitations_invited_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.company_invitations
    ADD CONSTRAINT company_invitations_invited_by_fkey FOREIGN KEY (invited_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: company_mail_addresses company_mail_addresses_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.company_mail_addresses
    ADD CONSTRAINT company_mail_addresses_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: company_member_permissions company_member_permissions_company_id_user_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.company_member_permissions
    ADD CONSTRAINT company_member_permissions_company_id_user_id_fkey FOREIGN KEY (company_id, user_id) REFERENCES public.company_members(company_id, user_id) ON DELETE CASCADE;


--
-- Name: company_members company_members_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.company_members
    ADD CONSTRAINT company_members_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: company_members company_members_user_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.company_members
    ADD CONSTRAINT company_members_user_id_fkey FOREIGN KEY (user_id) REFERENCES auth.users(id) ON DELETE CASCADE;


--
-- Name: company_notification_settings company_notification_settings_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.company_notification_settings
    ADD CONSTRAINT company_notification_settings_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: company_notification_settings company_notification_settings_updated_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.company_notification_settings
    ADD CONSTRAINT company_notification_settings_updated_by_fkey FOREIGN KEY (updated_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: company_onboardings company_onboardings_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.company_onboardings
    ADD CONSTRAINT company_onboardings_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: company_onboardings company_onboardings_user_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.company_onboardings
    ADD CONSTRAINT company_onboardings_user_id_fkey FOREIGN KEY (user_id) REFERENCES auth.users(id) ON DELETE CASCADE;


--
-- Name: contract_checks contract_checks_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.contract_checks
    ADD CONSTRAINT contract_checks_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: contract_checks contract_checks_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.contract_checks
    ADD CONSTRAINT contract_checks_created_by_fkey FOREIGN KEY (created_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: contract_checks contract_checks_customer_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.contract_checks
    ADD CONSTRAINT contract_checks_customer_id_fkey FOREIGN KEY (customer_id) REFERENCES public.customers(id);


--
-- Name: contract_checks contract_checks_system_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.contract_checks
    ADD CONSTRAINT contract_checks_system_id_fkey FOREIGN KEY (system_id) REFERENCES public.systems(id) ON DELETE SET NULL;


--
-- Name: contract_checks contract_checks_technician_user_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.contract_checks
    ADD CONSTRAINT contract_checks_technician_user_id_fkey FOREIGN KEY (technician_user_id) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: customers customers_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.customers
    ADD CONSTRAINT customers_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: customers customers_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.customers
    ADD CONSTRAINT customers_created_by_fkey FOREIGN KEY (created_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: devices devices_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.devices
    ADD CONSTRAINT devices_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: devices devices_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.devices
    ADD CONSTRAINT devices_created_by_fkey FOREIGN KEY (created_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: devices devices_customer_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.devices
    ADD CONSTRAINT devices_customer_id_fkey FOREIGN KEY (customer_id) REFERENCES public.customers(id) ON DELETE CASCADE;


--
-- Name: devices devices_system_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.devices
    ADD CONSTRAINT devices_system_id_fkey FOREIGN KEY (system_id) REFERENCES public.systems(id) ON DELETE CASCADE;


--
-- Name: documents documents_activity_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.documents
    ADD CONSTRAINT documents_activity_id_fkey FOREIGN KEY (activity_id) REFERENCES public.activities(id) ON DELETE SET NULL;


--
-- Name: documents documents_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.documents
    ADD CONSTRAINT documents_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: documents documents_contract_check_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.documents
    ADD CONSTRAINT documents_contract_check_id_fkey FOREIGN KEY (contract_check_id) REFERENCES public.contract_checks(id) ON DELETE SET NULL;


--
-- Name: documents documents_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.documents
    ADD CONSTRAINT documents_created_by_fkey FOREIGN KEY (created_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: documents documents_customer_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.documents
    ADD CONSTRAINT documents_customer_id_fkey FOREIGN KEY (customer_id) REFERENCES public.customers(id) ON DELETE SET NULL;


--
-- Name: documents documents_intervention_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.documents
    ADD CONSTRAINT documents_intervention_id_fkey FOREIGN KEY (intervention_id) REFERENCES public.interventions(id) ON DELETE SET NULL;


--
-- Name: documents documents_site_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.documents
    ADD CONSTRAINT documents_site_id_fkey FOREIGN KEY (site_id) REFERENCES public.sites(id) ON DELETE SET NULL;


--
-- Name: documents documents_site_survey_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.documents
    ADD CONSTRAINT documents_site_survey_id_fkey FOREIGN KEY (site_survey_id) REFERENCES public.site_surveys(id) ON DELETE SET NULL;


--
-- Name: documents documents_system_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.documents
    ADD CONSTRAINT documents_system_id_fkey FOREIGN KEY (system_id) REFERENCES public.systems(id) ON DELETE SET NULL;


--
-- Name: documents documents_work_order_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.documents
    ADD CONSTRAINT documents_work_order_id_fkey FOREIGN KEY (work_order_id) REFERENCES public.work_orders(id) ON DELETE SET NULL;


--
-- Name: interventions interventions_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.interventions
    ADD CONSTRAINT interventions_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: interventions interventions_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.interventions
    ADD CONSTRAINT interventions_created_by_fkey FOREIGN KEY (created_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: interventions interventions_customer_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.interventions
    ADD CONSTRAINT interventions_customer_id_fkey FOREIGN KEY (customer_id) REFERENCES public.customers(id) ON DELETE CASCADE;


--
-- Name: interventions interventions_site_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.interventions
    ADD CONSTRAINT interventions_site_id_fkey FOREIGN KEY (site_id) REFERENCES public.sites(id) ON DELETE SET NULL;


--
-- Name: interventions interventions_system_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.interventions
    ADD CONSTRAINT interventions_system_id_fkey FOREIGN KEY (system_id) REFERENCES public.systems(id) ON DELETE SET NULL;


--
-- Name: interventions interventions_technician_user_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.interventions
    ADD CONSTRAINT interventions_technician_user_id_fkey FOREIGN KEY (technician_user_id) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: interventions interventions_validated_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.interventions
    ADD CONSTRAINT interventions_validated_by_fkey FOREIGN KEY (validated_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: material_requests material_requests_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.material_requests
    ADD CONSTRAINT material_requests_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: material_requests material_requests_customer_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.material_requests
    ADD CONSTRAINT material_requests_customer_id_fkey FOREIGN KEY (customer_id) REFERENCES public.customers(id) ON DELETE SET NULL;


--
-- Name: material_requests material_requests_intervention_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.material_requests
    ADD CONSTRAINT material_requests_intervention_id_fkey FOREIGN KEY (intervention_id) REFERENCES public.interventions(id) ON DELETE SET NULL;


--
-- Name: material_requests material_requests_requested_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.material_requests
    ADD CONSTRAINT material_requests_requested_by_fkey FOREIGN KEY (requested_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: network_ports network_ports_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.network_ports
    ADD CONSTRAINT network_ports_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: network_ports network_ports_connected_device_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.network_ports
    ADD CONSTRAINT network_ports_connected_device_id_fkey FOREIGN KEY (connected_device_id) REFERENCES public.devices(id) ON DELETE SET NULL;


--
-- Name: network_ports network_ports_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.network_ports
    ADD CONSTRAINT network_ports_created_by_fkey FOREIGN KEY (created_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: network_ports network_ports_device_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.network_ports
    ADD CONSTRAINT network_ports_device_id_fkey FOREIGN KEY (device_id) REFERENCES public.devices(id) ON DELETE CASCADE;


--
-- Name: notification_deliveries notification_deliveries_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.notification_deliveries
    ADD CONSTRAINT notification_deliveries_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: notification_deliveries notification_deliveries_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.notification_deliveries
    ADD CONSTRAINT notification_deliveries_created_by_fkey FOREIGN KEY (created_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: platform_developers platform_developers_user_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.platform_developers
    ADD CONSTRAINT platform_developers_user_id_fkey FOREIGN KEY (user_id) REFERENCES auth.users(id) ON DELETE CASCADE;


--
-- Name: platform_logs platform_logs_actor_user_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.platform_logs
    ADD CONSTRAINT platform_logs_actor_user_id_fkey FOREIGN KEY (actor_user_id) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: platform_logs platform_logs_support_request_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.platform_logs
    ADD CONSTRAINT platform_logs_support_request_id_fkey FOREIGN KEY (support_request_id) REFERENCES public.support_requests(id) ON DELETE SET NULL;


--
-- Name: rental_contracts rental_contracts_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.rental_contracts
    ADD CONSTRAINT rental_contracts_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: rental_contracts rental_contracts_contract_document_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.rental_contracts
    ADD CONSTRAINT rental_contracts_contract_document_id_fkey FOREIGN KEY (contract_document_id) REFERENCES public.documents(id) ON DELETE SET NULL;


--
-- Name: rental_contracts rental_contracts_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.rental_contracts
    ADD CONSTRAINT rental_contracts_created_by_fkey FOREIGN KEY (created_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: rental_contracts rental_contracts_customer_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.rental_contracts
    ADD CONSTRAINT rental_contracts_customer_id_fkey FOREIGN KEY (customer_id) REFERENCES public.customers(id) ON DELETE RESTRICT;


--
-- Name: safe_account_leases safe_account_leases_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.safe_account_leases
    ADD CONSTRAINT safe_account_leases_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: safe_account_leases safe_account_leases_user_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.safe_account_leases
    ADD CONSTRAINT safe_account_leases_user_id_fkey FOREIGN KEY (user_id) REFERENCES auth.users(id) ON DELETE CASCADE;


--
-- Name: safe_accounts safe_accounts_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.safe_accounts
    ADD CONSTRAINT safe_accounts_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: safe_accounts safe_accounts_user_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.safe_accounts
    ADD CONSTRAINT safe_accounts_user_id_fkey FOREIGN KEY (user_id) REFERENCES auth.users(id) ON DELETE CASCADE;


--
-- Name: safe_company_modes safe_company_modes_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.safe_company_modes
    ADD CONSTRAINT safe_company_modes_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: safe_devices safe_devices_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.safe_devices
    ADD CONSTRAINT safe_devices_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: safe_devices safe_devices_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.safe_devices
    ADD CONSTRAINT safe_devices_created_by_fkey FOREIGN KEY (created_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: safe_devices safe_devices_user_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.safe_devices
    ADD CONSTRAINT safe_devices_user_id_fkey FOREIGN KEY (user_id) REFERENCES auth.users(id) ON DELETE CASCADE;


--
-- Name: safe_entries safe_entries_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.safe_entries
    ADD CONSTRAINT safe_entries_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: safe_entries safe_entries_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.safe_entries
    ADD CONSTRAINT safe_entries_created_by_fkey FOREIGN KEY (created_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: safe_entries safe_entries_space_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.safe_entries
    ADD CONSTRAINT safe_entries_space_id_fkey FOREIGN KEY (space_id) REFERENCES public.safe_spaces(id) ON DELETE CASCADE;


--
-- Name: safe_envelopes safe_envelopes_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.safe_envelopes
    ADD CONSTRAINT safe_envelopes_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: safe_envelopes safe_envelopes_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.safe_envelopes
    ADD CONSTRAINT safe_envelopes_created_by_fkey FOREIGN KEY (created_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: safe_envelopes safe_envelopes_space_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.safe_envelopes
    ADD CONSTRAINT safe_envelopes_space_id_fkey FOREIGN KEY (space_id) REFERENCES public.safe_spaces(id) ON DELETE CASCADE;


--
-- Name: safe_space_access safe_space_access_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.safe_space_access
    ADD CONSTRAINT safe_space_access_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: safe_space_access safe_space_access_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.safe_space_access
    ADD CONSTRAINT safe_space_access_created_by_fkey FOREIGN KEY (created_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: safe_space_access safe_space_access_space_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.safe_space_access
    ADD CONSTRAINT safe_space_access_space_id_fkey FOREIGN KEY (space_id) REFERENCES public.safe_spaces(id) ON DELETE CASCADE;


--
-- Name: safe_space_access safe_space_access_user_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.safe_space_access
    ADD CONSTRAINT safe_space_access_user_id_fkey FOREIGN KEY (user_id) REFERENCES auth.users(id) ON DELETE CASCADE;


--
-- Name: safe_spaces safe_spaces_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.safe_spaces
    ADD CONSTRAINT safe_spaces_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: safe_spaces safe_spaces_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.safe_spaces
    ADD CONSTRAINT safe_spaces_created_by_fkey FOREIGN KEY (created_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: safe_spaces safe_spaces_owner_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.safe_spaces
    ADD CONSTRAINT safe_spaces_owner_id_fkey FOREIGN KEY (owner_id) REFERENCES auth.users(id) ON DELETE CASCADE;


--
-- Name: self_ticket_counters self_ticket_counters_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.self_ticket_counters
    ADD CONSTRAINT self_ticket_counters_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: self_ticket_history self_ticket_history_changed_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.self_ticket_history
    ADD CONSTRAINT self_ticket_history_changed_by_fkey FOREIGN KEY (changed_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: self_ticket_history self_ticket_history_ticket_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.self_ticket_history
    ADD CONSTRAINT self_ticket_history_ticket_id_fkey FOREIGN KEY (ticket_id) REFERENCES public.self_tickets(id) ON DELETE CASCADE;


--
-- Name: self_ticketing_accounts self_ticketing_accounts_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.self_ticketing_accounts
    ADD CONSTRAINT self_ticketing_accounts_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: self_ticketing_accounts self_ticketing_accounts_customer_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.self_ticketing_accounts
    ADD CONSTRAINT self_ticketing_accounts_customer_id_fkey FOREIGN KEY (customer_id) REFERENCES public.customers(id) ON DELETE CASCADE;


--
-- Name: self_ticketing_accounts self_ticketing_accounts_invited_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.self_ticketing_accounts
    ADD CONSTRAINT self_ticketing_accounts_invited_by_fkey FOREIGN KEY (invited_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: self_ticketing_accounts self_ticketing_accounts_user_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.self_ticketing_accounts
    ADD CONSTRAINT self_ticketing_accounts_user_id_fkey FOREIGN KEY (user_id) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: self_ticketing_contract_ends self_ticketing_contract_ends_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.self_ticketing_contract_ends
    ADD CONSTRAINT self_ticketing_contract_ends_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: self_ticketing_contract_ends self_ticketing_contract_ends_customer_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.self_ticketing_contract_ends
    ADD CONSTRAINT self_ticketing_contract_ends_customer_id_fkey FOREIGN KEY (customer_id) REFERENCES public.customers(id) ON DELETE CASCADE;


--
-- Name: self_tickets self_tickets_assigned_to_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.self_tickets
    ADD CONSTRAINT self_tickets_assigned_to_fkey FOREIGN KEY (assigned_to) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: self_tickets self_tickets_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.self_tickets
    ADD CONSTRAINT self_tickets_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: self_tickets self_tickets_customer_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.self_tickets
    ADD CONSTRAINT self_tickets_customer_id_fkey FOREIGN KEY (customer_id) REFERENCES public.customers(id) ON DELETE CASCADE;


--
-- Name: self_tickets self_tickets_intervention_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.self_tickets
    ADD CONSTRAINT self_tickets_intervention_id_fkey FOREIGN KEY (intervention_id) REFERENCES public.interventions(id) ON DELETE SET NULL;


--
-- Name: self_tickets self_tickets_opened_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.self_tickets
    ADD CONSTRAINT self_tickets_opened_by_fkey FOREIGN KEY (opened_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: self_tickets self_tickets_system_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.self_tickets
    ADD CONSTRAINT self_tickets_system_id_fkey FOREIGN KEY (system_id) REFERENCES public.systems(id) ON DELETE SET NULL;


--
-- Name: server_activation_codes server_activation_codes_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.server_activation_codes
    ADD CONSTRAINT server_activation_codes_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: server_nodes server_nodes_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.server_nodes
    ADD CONSTRAINT server_nodes_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: site_survey_estimate_requests site_survey_estimate_requests_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.site_survey_estimate_requests
    ADD CONSTRAINT site_survey_estimate_requests_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: site_survey_estimate_requests site_survey_estimate_requests_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.site_survey_estimate_requests
    ADD CONSTRAINT site_survey_estimate_requests_created_by_fkey FOREIGN KEY (created_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: site_survey_estimate_requests site_survey_estimate_requests_site_survey_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.site_survey_estimate_requests
    ADD CONSTRAINT site_survey_estimate_requests_site_survey_id_fkey FOREIGN KEY (site_survey_id) REFERENCES public.site_surveys(id) ON DELETE CASCADE;


--
-- Name: site_survey_estimate_requests site_survey_estimate_requests_submitted_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.site_survey_estimate_requests
    ADD CONSTRAINT site_survey_estimate_requests_submitted_by_fkey FOREIGN KEY (submitted_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: site_surveys site_surveys_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.site_surveys
    ADD CONSTRAINT site_surveys_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: site_surveys site_surveys_converted_work_order_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.site_surveys
    ADD CONSTRAINT site_surveys_converted_work_order_id_fkey FOREIGN KEY (converted_work_order_id) REFERENCES public.work_orders(id) ON DELETE SET NULL;


--
-- Name: site_surveys site_surveys_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.site_surveys
    ADD CONSTRAINT site_surveys_created_by_fkey FOREIGN KEY (created_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: site_surveys site_surveys_customer_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.site_surveys
    ADD CONSTRAINT site_surveys_customer_id_fkey FOREIGN KEY (customer_id) REFERENCES public.customers(id) ON DELETE SET NULL;


--
-- Name: sites sites_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.sites
    ADD CONSTRAINT sites_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: support_requests support_requests_approved_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.support_requests
    ADD CONSTRAINT support_requests_approved_by_fkey FOREIGN KEY (approved_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: support_requests support_requests_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.support_requests
    ADD CONSTRAINT support_requests_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: support_requests support_requests_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.support_requests
    ADD CONSTRAINT support_requests_created_by_fkey FOREIGN KEY (created_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: support_requests support_requests_revoked_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.support_requests
    ADD CONSTRAINT support_requests_revoked_by_fkey FOREIGN KEY (revoked_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: systems systems_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.systems
    ADD CONSTRAINT systems_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: systems systems_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.systems
    ADD CONSTRAINT systems_created_by_fkey FOREIGN KEY (created_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: systems systems_customer_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.systems
    ADD CONSTRAINT systems_customer_id_fkey FOREIGN KEY (customer_id) REFERENCES public.customers(id) ON DELETE CASCADE;


--
-- Name: user_presence user_presence_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.user_presence
    ADD CONSTRAINT user_presence_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: user_presence user_presence_user_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.user_presence
    ADD CONSTRAINT user_presence_user_id_fkey FOREIGN KEY (user_id) REFERENCES auth.users(id) ON DELETE CASCADE;


--
-- Name: vault_devices vault_devices_approved_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.vault_devices
    ADD CONSTRAINT vault_devices_approved_by_fkey FOREIGN KEY (approved_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: vault_devices vault_devices_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.vault_devices
    ADD CONSTRAINT vault_devices_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: vault_devices vault_devices_revoked_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.vault_devices
    ADD CONSTRAINT vault_devices_revoked_by_fkey FOREIGN KEY (revoked_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: vault_devices vault_devices_user_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.vault_devices
    ADD CONSTRAINT vault_devices_user_id_fkey FOREIGN KEY (user_id) REFERENCES auth.users(id) ON DELETE CASCADE;


--
-- Name: vault_entries vault_entries_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.vault_entries
    ADD CONSTRAINT vault_entries_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: vault_entries vault_entries_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.vault_entries
    ADD CONSTRAINT vault_entries_created_by_fkey FOREIGN KEY (created_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: vault_entries vault_entries_customer_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.vault_entries
    ADD CONSTRAINT vault_entries_customer_id_fkey FOREIGN KEY (customer_id) REFERENCES public.customers(id) ON DELETE CASCADE;


--
-- Name: vault_entries vault_entries_device_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.vault_entries
    ADD CONSTRAINT vault_entries_device_id_fkey FOREIGN KEY (device_id) REFERENCES public.devices(id) ON DELETE SET NULL;


--
-- Name: vault_entries vault_entries_system_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.vault_entries
    ADD CONSTRAINT vault_entries_system_id_fkey FOREIGN KEY (system_id) REFERENCES public.systems(id) ON DELETE CASCADE;


--
-- Name: vault_key_envelopes vault_key_envelopes_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.vault_key_envelopes
    ADD CONSTRAINT vault_key_envelopes_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: vault_key_envelopes vault_key_envelopes_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.vault_key_envelopes
    ADD CONSTRAINT vault_key_envelopes_created_by_fkey FOREIGN KEY (created_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: vault_key_envelopes vault_key_envelopes_device_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.vault_key_envelopes
    ADD CONSTRAINT vault_key_envelopes_device_id_fkey FOREIGN KEY (device_id) REFERENCES public.vault_devices(id) ON DELETE CASCADE;


--
-- Name: vault_key_state vault_key_state_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.vault_key_state
    ADD CONSTRAINT vault_key_state_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: vault_key_state vault_key_state_updated_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.vault_key_state
    ADD CONSTRAINT vault_key_state_updated_by_fkey FOREIGN KEY (updated_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: work_orders work_orders_company_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.work_orders
    ADD CONSTRAINT work_orders_company_id_fkey FOREIGN KEY (company_id) REFERENCES public.companies(id) ON DELETE CASCADE;


--
-- Name: work_orders work_orders_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.work_orders
    ADD CONSTRAINT work_orders_created_by_fkey FOREIGN KEY (created_by) REFERENCES auth.users(id) ON DELETE SET NULL;


--
-- Name: work_orders work_orders_customer_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.work_orders
    ADD CONSTRAINT work_orders_customer_id_fkey FOREIGN KEY (customer_id) REFERENCES public.customers(id);


--
-- Name: work_orders work_orders_quote_document_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY public.work_orders
    ADD CONSTRAINT work_orders_quote_document_id_fkey FOREIGN KEY (quote_document_id) REFERENCES public.documents(id) ON DELETE SET NULL;


--
-- Name: chat_attachments chat_attachments_room_id_fkey; Type: FK CONSTRAINT; Schema: relay; Owner: postgres
--

ALTER TABLE ONLY relay.chat_attachments
    ADD CONSTRAINT chat_attachments_room_id_fkey FOREIGN KEY (room_id) REFERENCES relay.chat_rooms(id) ON DELETE CASCADE;


--
-- Name: chat_board_acks chat_board_acks_message_id_fkey; Type: FK CONSTRAINT; Schema: relay; Owner: postgres
--

ALTER TABLE ONLY relay.chat_board_acks
    ADD CONSTRAINT chat_board_acks_message_id_fkey FOREIGN KEY (message_id) REFERENCES relay.chat_room_messages(id) ON DELETE CASCADE;


--
-- Name: chat_room_members chat_room_members_room_id_fkey; Type: FK CONSTRAINT; Schema: relay; Owner: postgres
--

ALTER TABLE ONLY relay.chat_room_members
    ADD CONSTRAINT chat_room_members_room_id_fkey FOREIGN KEY (room_id) REFERENCES relay.chat_rooms(id) ON DELETE CASCADE;


--
-- Name: chat_room_messages chat_room_messages_room_id_fkey; Type: FK CONSTRAINT; Schema: relay; Owner: postgres
--

ALTER TABLE ONLY relay.chat_room_messages
    ADD CONSTRAINT chat_room_messages_room_id_fkey FOREIGN KEY (room_id) REFERENCES relay.chat_rooms(id) ON DELETE CASCADE;


--
-- Name: document_reservations document_reservations_server_id_fkey; Type: FK CONSTRAINT; Schema: relay; Owner: postgres
--

ALTER TABLE ONLY relay.document_reservations
    ADD CONSTRAINT document_reservations_server_id_fkey FOREIGN KEY (server_id) REFERENCES relay.document_servers(id) ON DELETE CASCADE;


--
-- Name: push_queue push_queue_registration_id_fkey; Type: FK CONSTRAINT; Schema: relay; Owner: postgres
--

ALTER TABLE ONLY relay.push_queue
    ADD CONSTRAINT push_queue_registration_id_fkey FOREIGN KEY (registration_id) REFERENCES relay.push_registrations(id) ON DELETE CASCADE;


--
-- Name: objects objects_bucket_id_fkey; Type: FK CONSTRAINT; Schema: storage; Owner: postgres
--

ALTER TABLE ONLY storage.objects
    ADD CONSTRAINT objects_bucket_id_fkey FOREIGN KEY (bucket_id) REFERENCES storage.buckets(id);


--
-- Name: activities; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.activities ENABLE ROW LEVEL SECURITY;

--
-- Name: activities activities_insert; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY activities_insert ON public.activities FOR INSERT TO authenticated WITH CHECK ((public.member_feature_allowed(company_id, 'can_edit_activities'::text) AND (technician_user_id = auth.uid()) AND (created_by = auth.uid()) AND public.customer_in_company(customer_id, company_id) AND public.work_order_link_valid(work_order_id, company_id, customer_id) AND (started_at IS NOT NULL) AND (ended_at > started_at)));


--
-- Name: activities activities_select; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY activities_select ON public.activities FOR SELECT TO authenticated USING ((company_id IN ( SELECT public.member_company_ids_allowing('can_view_activities'::text) AS member_company_ids_allowing)));


--
-- Name: alarm_areas; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.alarm_areas ENABLE ROW LEVEL SECURITY;

--
-- Name: alarm_areas alarm_areas_delete; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY alarm_areas_delete ON public.alarm_areas FOR DELETE TO authenticated USING (public.member_feature_allowed(company_id, 'can_edit_systems'::text));


--
-- Name: alarm_areas alarm_areas_insert; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY alarm_areas_insert ON public.alarm_areas FOR INSERT TO authenticated WITH CHECK ((public.member_feature_allowed(company_id, 'can_edit_systems'::text) AND public.device_in_company(device_id, company_id)));


--
-- Name: alarm_areas alarm_areas_select; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY alarm_areas_select ON public.alarm_areas FOR SELECT TO authenticated USING ((company_id IN ( SELECT public.member_company_ids_allowing('can_view_systems'::text) AS member_company_ids_allowing)));


--
-- Name: alarm_areas alarm_areas_update; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY alarm_areas_update ON public.alarm_areas FOR UPDATE TO authenticated USING (public.member_feature_allowed(company_id, 'can_edit_systems'::text)) WITH CHECK ((public.member_feature_allowed(company_id, 'can_edit_systems'::text) AND public.device_in_company(device_id, company_id)));


--
-- Name: alarm_zone_areas; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.alarm_zone_areas ENABLE ROW LEVEL SECURITY;

--
-- Name: alarm_zone_areas alarm_zone_areas_delete; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY alarm_zone_areas_delete ON public.alarm_zone_areas FOR DELETE TO authenticated USING (public.member_feature_allowed(company_id, 'can_edit_systems'::text));


--
-- Name: alarm_zone_areas alarm_zone_areas_insert; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY alarm_zone_areas_insert ON public.alarm_zone_areas FOR INSERT TO authenticated WITH CHECK ((public.member_feature_allowed(company_id, 'can_edit_systems'::text) AND public.device_in_company(device_id, company_id) AND public.alarm_zone_on_device(zone_id, device_id) AND public.alarm_area_on_device(area_id, device_id)));


--
-- Name: alarm_zone_areas alarm_zone_areas_select; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY alarm_zone_areas_select ON public.alarm_zone_areas FOR SELECT TO authenticated USING ((company_id IN ( SELECT public.member_company_ids_allowing('can_view_systems'::text) AS member_company_ids_allowing)));


--
-- Name: alarm_zones; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.alarm_zones ENABLE ROW LEVEL SECURITY;

--
-- Name: alarm_zones alarm_zones_delete; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY alarm_zones_delete ON public.alarm_zones FOR DELETE TO authenticated USING (public.member_feature_allowed(company_id, 'can_edit_systems'::text));


--
-- Name: alarm_zones alarm_zones_insert; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY alarm_zones_insert ON public.alarm_zones FOR INSERT TO authenticated WITH CHECK ((public.member_feature_allowed(company_id, 'can_edit_systems'::text) AND public.device_in_company(device_id, company_id)));


--
-- Name: alarm_zones alarm_zones_select; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY alarm_zones_select ON public.alarm_zones FOR SELECT TO authenticated USING ((company_id IN ( SELECT public.member_company_ids_allowing('can_view_systems'::text) AS member_company_ids_allowing)));


--
-- Name: alarm_zones alarm_zones_update; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY alarm_zones_update ON public.alarm_zones FOR UPDATE TO authenticated USING (public.member_feature_allowed(company_id, 'can_edit_systems'::text)) WITH CHECK ((public.member_feature_allowed(company_id, 'can_edit_systems'::text) AND public.device_in_company(device_id, company_id)));


--
-- Name: app_device_sessions; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.app_device_sessions ENABLE ROW LEVEL SECURITY;

--
-- Name: app_devices; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.app_devices ENABLE ROW LEVEL SECURITY;

--
-- Name: app_releases; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.app_releases ENABLE ROW LEVEL SECURITY;

--
-- Name: app_releases app_releases_operator_insert; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY app_releases_operator_insert ON public.app_releases FOR INSERT TO authenticated WITH CHECK (COALESCE(public.is_platform_developer(auth.uid()), false));


--
-- Name: app_releases app_releases_operator_select; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY app_releases_operator_select ON public.app_releases FOR SELECT TO authenticated USING (COALESCE(public.is_platform_developer(auth.uid()), false));


--
-- Name: app_releases app_releases_operator_update; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY app_releases_operator_update ON public.app_releases FOR UPDATE TO authenticated USING (COALESCE(public.is_platform_developer(auth.uid()), false)) WITH CHECK (COALESCE(public.is_platform_developer(auth.uid()), false));


--
-- Name: audit_event_rules; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.audit_event_rules ENABLE ROW LEVEL SECURITY;

--
-- Name: audit_events; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.audit_events ENABLE ROW LEVEL SECURITY;

--
-- Name: audit_events audit_events_insert; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY audit_events_insert ON public.audit_events FOR INSERT TO authenticated WITH CHECK (((actor_user_id = auth.uid()) AND ((actor_email IS NULL) OR (lower(actor_email) = lower((auth.jwt() ->> 'email'::text)))) AND (public.is_company_member(company_id) OR ((event_type = 'auth.login'::text) AND (entity_type = 'session'::text) AND (entity_id IS NULL) AND public.is_company_member_on_any_device(company_id)))));


--
-- Name: audit_events audit_events_select; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY audit_events_select ON public.audit_events FOR SELECT TO authenticated USING (public.member_feature_allowed(company_id, 'audit.view'::text));


--
-- Name: calendar_conflicts; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.calendar_conflicts ENABLE ROW LEVEL SECURITY;

--
-- Name: calendar_conflicts calendar_conflicts_select; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY calendar_conflicts_select ON public.calendar_conflicts FOR SELECT TO authenticated USING (public.has_company_role(company_id, ARRAY['owner'::text, 'admin'::text]));


--
-- Name: calendar_connection_secrets; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.calendar_connection_secrets ENABLE ROW LEVEL SECURITY;

--
-- Name: calendar_connections; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.calendar_connections ENABLE ROW LEVEL SECURITY;

--
-- Name: calendar_connections calendar_connections_select; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY calendar_connections_select ON public.calendar_connections FOR SELECT TO authenticated USING (public.calendar_manager(company_id));


--
-- Name: calendar_entries; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.calendar_entries ENABLE ROW LEVEL SECURITY;

--
-- Name: calendar_entries calendar_entries_select; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY calendar_entries_select ON public.calendar_entries FOR SELECT TO authenticated USING (((company_id IN ( SELECT public.member_company_ids_allowing('calendar.view'::text) AS member_company_ids_allowing)) OR public.has_company_role(company_id, ARRAY['owner'::text, 'admin'::text])));


--
-- Name: calendar_entry_failures; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.calendar_entry_failures ENABLE ROW LEVEL SECURITY;

--
-- Name: calendar_entry_links; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.calendar_entry_links ENABLE ROW LEVEL SECURITY;

--
-- Name: calendar_oauth_requests; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.calendar_oauth_requests ENABLE ROW LEVEL SECURITY;

--
-- Name: companies; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.companies ENABLE ROW LEVEL SECURITY;

--
-- Name: companies companies_select; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY companies_select ON public.companies FOR SELECT TO authenticated USING (public.is_company_member_on_any_device(id));


--
-- Name: companies companies_update; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY companies_update ON public.companies FOR UPDATE TO authenticated USING (public.has_company_role(id, ARRAY['owner'::text, 'admin'::text])) WITH CHECK (public.has_company_role(id, ARRAY['owner'::text, 'admin'::text]));


--
-- Name: company_architecture_entitlements; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.company_architecture_entitlements ENABLE ROW LEVEL SECURITY;

--
-- Name: company_architecture_entitlements company_architecture_entitlements_select; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY company_architecture_entitlements_select ON public.company_architecture_entitlements FOR SELECT TO authenticated USING (public.is_company_member(company_id));


--
-- Name: company_invitations; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.company_invitations ENABLE ROW LEVEL SECURITY;

--
-- Name: company_invitations company_invitations_select; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY company_invitations_select ON public.company_invitations FOR SELECT TO authenticated USING (public.can_manage_company_users(company_id));


--
-- Name: company_mail_addresses; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.company_mail_addresses ENABLE ROW LEVEL SECURITY;

--
-- Name: company_member_permissions; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.company_member_permissions ENABLE ROW LEVEL SECURITY;

--
-- Name: company_members; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.company_members ENABLE ROW LEVEL SECURITY;

--
-- Name: company_members company_members_select; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY company_members_select ON public.company_members FOR SELECT TO authenticated USING (((user_id = auth.uid()) OR public.is_company_member(company_id)));


--
-- Name: company_notification_settings; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.company_notification_settings ENABLE ROW LEVEL SECURITY;

--
-- Name: company_notification_settings company_notification_settings_insert; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY company_notification_settings_insert ON public.company_notification_settings FOR INSERT TO authenticated WITH CHECK (public.can_manage_company_users(company_id));


--
-- Name: company_notification_settings company_notification_settings_select; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY company_notification_settings_select ON public.company_notification_settings FOR SELECT TO authenticated USING (public.can_manage_company_users(company_id));


--
-- Name: company_notification_settings company_notification_settings_update; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY company_notification_settings_update ON public.company_notification_settings FOR UPDATE TO authenticated USING (public.can_manage_company_users(company_id)) WITH CHECK (public.can_manage_company_users(company_id));


--
-- Name: company_onboardings; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.company_onboardings ENABLE ROW LEVEL SECURITY;

--
-- Name: contract_checks; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.contract_checks ENABLE ROW LEVEL SECURITY;

--
-- Name: contract_checks contract_checks_delete; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY contract_checks_delete ON public.contract_checks FOR DELETE TO authenticated USING (public.member_feature_allowed(company_id, 'can_edit_interventions'::text));


--
-- Name: contract_checks contract_checks_insert; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY contract_checks_insert ON public.contract_checks FOR INSERT TO authenticated WITH CHECK ((public.member_feature_allowed(company_id, 'can_edit_interventions'::text) AND public.customer_in_company(customer_id, company_id) AND ((system_id IS NULL) OR public.system_in_company(system_id, customer_id, company_id))));


--
-- Name: contract_checks contract_checks_select; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY contract_checks_select ON public.contract_checks FOR SELECT TO authenticated USING ((company_id IN ( SELECT public.member_company_ids_allowing('contracts.view'::text) AS member_company_ids_allowing)));


--
-- Name: contract_checks contract_checks_update; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY contract_checks_update ON public.contract_checks FOR UPDATE TO authenticated USING (public.member_feature_allowed(company_id, 'can_edit_interventions'::text)) WITH CHECK ((public.member_feature_allowed(company_id, 'can_edit_interventions'::text) AND public.customer_in_company(customer_id, company_id) AND ((system_id IS NULL) OR public.system_in_company(system_id, customer_id, company_id))));


--
-- Name: customers; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.customers ENABLE ROW LEVEL SECURITY;

--
-- Name: customers customers_insert; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY customers_insert ON public.customers FOR INSERT TO authenticated WITH CHECK (public.member_feature_allowed(company_id, 'can_edit_customers'::text));


--
-- Name: customers customers_select; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY customers_select ON public.customers FOR SELECT TO authenticated USING ((company_id IN ( SELECT public.member_company_ids_allowing('can_view_customers'::text) AS member_company_ids_allowing)));


--
-- Name: customers customers_update; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY customers_update ON public.customers FOR UPDATE TO authenticated USING (public.member_feature_allowed(company_id, 'can_edit_customers'::text)) WITH CHECK (public.member_feature_allowed(company_id, 'can_edit_customers'::text));


--
-- Name: devices; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.devices ENABLE ROW LEVEL SECURITY;

--
-- Name: devices devices_delete; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY devices_delete ON public.devices FOR DELETE TO authenticated USING (public.member_feature_allowed(company_id, 'can_edit_systems'::text));


--
-- Name: devices devices_insert; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY devices_insert ON public.devices FOR INSERT TO authenticated WITH CHECK ((public.member_feature_allowed(company_id, 'can_edit_systems'::text) AND public.system_in_company(system_id, customer_id, company_id)));


--
-- Name: devices devices_select; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY devices_select ON public.devices FOR SELECT TO authenticated USING ((company_id IN ( SELECT public.member_company_ids_allowing('can_view_systems'::text) AS member_company_ids_allowing)));


--
-- Name: devices devices_update; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY devices_update ON public.devices FOR UPDATE TO authenticated USING (public.member_feature_allowed(company_id, 'can_edit_systems'::text)) WITH CHECK ((public.member_feature_allowed(company_id, 'can_edit_systems'::text) AND public.system_in_company(system_id, customer_id, company_id)));


--
-- Name: document_link_rules; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.document_link_rules ENABLE ROW LEVEL SECURITY;

--
-- Name: document_link_rules document_link_rules_select; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY document_link_rules_select ON public.document_link_rules FOR SELECT TO authenticated USING (true);


--
-- Name: document_write_rules; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.document_write_rules ENABLE ROW LEVEL SECURITY;

--
-- Name: document_write_rules document_write_rules_select; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY document_write_rules_select ON public.document_write_rules FOR SELECT TO authenticated USING (true);


--
-- Name: documents; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.documents ENABLE ROW LEVEL SECURITY;

--
-- Name: documents documents_insert; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY documents_insert ON public.documents FOR INSERT TO authenticated WITH CHECK ((public.document_write_allowed(company_id, category) AND (created_by = auth.uid()) AND public.document_references_valid(company_id, customer_id, system_id, intervention_id, site_id)));


--
-- Name: documents documents_select; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY documents_select ON public.documents FOR SELECT TO authenticated USING ((company_id IN ( SELECT public.member_company_ids_allowing('can_view_documents'::text) AS member_company_ids_allowing)));


--
-- Name: documents documents_select_check_reports; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY documents_select_check_reports ON public.documents FOR SELECT TO authenticated USING (((category = 'controllo_tecnico'::text) AND public.member_feature_allowed(company_id, 'can_edit_interventions'::text)));


--
-- Name: documents documents_update; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY documents_update ON public.documents FOR UPDATE TO authenticated USING (public.member_feature_allowed(company_id, 'can_edit_documents'::text)) WITH CHECK ((public.member_feature_allowed(company_id, 'can_edit_documents'::text) AND public.document_references_valid(company_id, customer_id, system_id, intervention_id, site_id)));


--
-- Name: documents documents_update_author_links; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY documents_update_author_links ON public.documents FOR UPDATE TO authenticated USING (((created_by = auth.uid()) AND public.document_category_writer(company_id, category))) WITH CHECK (((created_by = auth.uid()) AND public.document_category_writer(company_id, category)));


--
-- Name: documents documents_update_check_reports; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY documents_update_check_reports ON public.documents FOR UPDATE TO authenticated USING (((category = 'controllo_tecnico'::text) AND public.member_feature_allowed(company_id, 'can_edit_interventions'::text))) WITH CHECK (((category = 'controllo_tecnico'::text) AND public.member_feature_allowed(company_id, 'can_edit_interventions'::text) AND public.document_references_valid(company_id, customer_id, system_id, intervention_id, site_id)));


--
-- Name: interventions; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.interventions ENABLE ROW LEVEL SECURITY;

--
-- Name: interventions interventions_insert; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY interventions_insert ON public.interventions FOR INSERT TO authenticated WITH CHECK ((public.member_feature_allowed(company_id, 'can_edit_interventions'::text) AND public.intervention_references_valid(company_id, customer_id, system_id, site_id, technician_user_id, NULL::uuid)));


--
-- Name: interventions interventions_select; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY interventions_select ON public.interventions FOR SELECT TO authenticated USING ((company_id IN ( SELECT public.member_company_ids_allowing('can_view_interventions'::text) AS member_company_ids_allowing)));


--
-- Name: interventions interventions_update; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY interventions_update ON public.interventions FOR UPDATE TO authenticated USING (public.member_feature_allowed(company_id, 'can_edit_interventions'::text)) WITH CHECK ((public.member_feature_allowed(company_id, 'can_edit_interventions'::text) AND public.intervention_references_valid(company_id, customer_id, system_id, site_id, technician_user_id, public.intervention_technician(id))));


--
-- Name: material_requests; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.material_requests ENABLE ROW LEVEL SECURITY;

--
-- Name: material_requests material_requests_select; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY material_requests_select ON public.material_requests FOR SELECT TO authenticated USING ((company_id IN ( SELECT public.member_company_ids_allowing('materials.view'::text) AS member_company_ids_allowing)));


--
-- Name: company_member_permissions member_permissions_delete; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY member_permissions_delete ON public.company_member_permissions FOR DELETE TO authenticated USING (public.can_manage_company_users(company_id));


--
-- Name: company_member_permissions member_permissions_insert; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY member_permissions_insert ON public.company_member_permissions FOR INSERT TO authenticated WITH CHECK (public.member_permission_write_allowed(company_id, user_id));


--
-- Name: company_member_permissions member_permissions_select; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY member_permissions_select ON public.company_member_permissions FOR SELECT TO authenticated USING (((user_id = auth.uid()) OR public.can_manage_company_users(company_id)));


--
-- Name: company_member_permissions member_permissions_update; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY member_permissions_update ON public.company_member_permissions FOR UPDATE TO authenticated USING (public.can_manage_company_users(company_id)) WITH CHECK (public.member_permission_write_allowed(company_id, user_id));


--
-- Name: network_ports; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.network_ports ENABLE ROW LEVEL SECURITY;

--
-- Name: network_ports network_ports_delete; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY network_ports_delete ON public.network_ports FOR DELETE TO authenticated USING (public.member_feature_allowed(company_id, 'can_edit_systems'::text));


--
-- Name: network_ports network_ports_insert; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY network_ports_insert ON public.network_ports FOR INSERT TO authenticated WITH CHECK ((public.member_feature_allowed(company_id, 'can_edit_systems'::text) AND public.device_in_company(device_id, company_id) AND ((connected_device_id IS NULL) OR public.device_in_company(connected_device_id, company_id))));


--
-- Name: network_ports network_ports_select; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY network_ports_select ON public.network_ports FOR SELECT TO authenticated USING ((company_id IN ( SELECT public.member_company_ids_allowing('can_view_systems'::text) AS member_company_ids_allowing)));


--
-- Name: network_ports network_ports_update; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY network_ports_update ON public.network_ports FOR UPDATE TO authenticated USING (public.member_feature_allowed(company_id, 'can_edit_systems'::text)) WITH CHECK ((public.member_feature_allowed(company_id, 'can_edit_systems'::text) AND public.device_in_company(device_id, company_id) AND ((connected_device_id IS NULL) OR public.device_in_company(connected_device_id, company_id))));


--
-- Name: notification_deliveries; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.notification_deliveries ENABLE ROW LEVEL SECURITY;

--
-- Name: notification_deliveries notification_deliveries_select; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY notification_deliveries_select ON public.notification_deliveries FOR SELECT TO authenticated USING (public.can_manage_company_users(company_id));


--
-- Name: platform_developers; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.platform_developers ENABLE ROW LEVEL SECURITY;

--
-- Name: platform_logs; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.platform_logs ENABLE ROW LEVEL SECURITY;

--
-- Name: rental_contracts; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.rental_contracts ENABLE ROW LEVEL SECURITY;

--
-- Name: rental_contracts rental_contracts_insert; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY rental_contracts_insert ON public.rental_contracts FOR INSERT TO authenticated WITH CHECK (((public.member_feature_allowed(company_id, 'can_edit_customers'::text) OR public.member_feature_allowed(company_id, 'can_edit_rental_contracts'::text)) AND ((customer_id IS NULL) OR public.customer_in_company(customer_id, company_id)) AND public.rental_contract_document_valid(company_id, contract_document_id)));


--
-- Name: rental_contracts rental_contracts_select; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY rental_contracts_select ON public.rental_contracts FOR SELECT TO authenticated USING (((company_id IN ( SELECT public.member_company_ids_allowing('can_view_rental_contracts'::text) AS member_company_ids_allowing)) OR (company_id IN ( SELECT public.member_company_ids_allowing('can_edit_customers'::text) AS member_company_ids_allowing))));


--
-- Name: rental_contracts rental_contracts_update; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY rental_contracts_update ON public.rental_contracts FOR UPDATE TO authenticated USING ((public.member_feature_allowed(company_id, 'can_edit_customers'::text) OR public.member_feature_allowed(company_id, 'can_edit_rental_contracts'::text))) WITH CHECK (((public.member_feature_allowed(company_id, 'can_edit_customers'::text) OR public.member_feature_allowed(company_id, 'can_edit_rental_contracts'::text)) AND ((customer_id IS NULL) OR public.customer_in_company(customer_id, company_id)) AND public.rental_contract_document_valid(company_id, contract_document_id)));


--
-- Name: safe_account_leases; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.safe_account_leases ENABLE ROW LEVEL SECURITY;

--
-- Name: safe_accounts; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.safe_accounts ENABLE ROW LEVEL SECURITY;

--
-- Name: safe_backend; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.safe_backend ENABLE ROW LEVEL SECURITY;

--
-- Name: safe_company_modes; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.safe_company_modes ENABLE ROW LEVEL SECURITY;

--
-- Name: safe_devices; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.safe_devices ENABLE ROW LEVEL SECURITY;

--
-- Name: safe_entries; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.safe_entries ENABLE ROW LEVEL SECURITY;

--
-- Name: safe_envelopes; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.safe_envelopes ENABLE ROW LEVEL SECURITY;

--
-- Name: safe_space_access; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.safe_space_access ENABLE ROW LEVEL SECURITY;

--
-- Name: safe_spaces; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.safe_spaces ENABLE ROW LEVEL SECURITY;

--
-- Name: self_ticket_counters; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.self_ticket_counters ENABLE ROW LEVEL SECURITY;

--
-- Name: self_ticket_history; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.self_ticket_history ENABLE ROW LEVEL SECURITY;

--
-- Name: self_ticketing_accounts; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.self_ticketing_accounts ENABLE ROW LEVEL SECURITY;

--
-- Name: self_ticketing_contract_ends; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.self_ticketing_contract_ends ENABLE ROW LEVEL SECURITY;

--
-- Name: self_tickets; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.self_tickets ENABLE ROW LEVEL SECURITY;

--
-- Name: server_activation_codes; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.server_activation_codes ENABLE ROW LEVEL SECURITY;

--
-- Name: server_nodes; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.server_nodes ENABLE ROW LEVEL SECURITY;

--
-- Name: server_nodes server_nodes_operator_select; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY server_nodes_operator_select ON public.server_nodes FOR SELECT TO authenticated USING (COALESCE(public.is_platform_developer(auth.uid()), false));


--
-- Name: server_nodes server_nodes_operator_update; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY server_nodes_operator_update ON public.server_nodes FOR UPDATE TO authenticated USING (COALESCE(public.is_platform_developer(auth.uid()), false)) WITH CHECK ((COALESCE(public.is_platform_developer(auth.uid()), false) AND (status = 'disabled'::text) AND (disabled_at IS NOT NULL)));


--
-- Name: site_survey_estimate_requests; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.site_survey_estimate_requests ENABLE ROW LEVEL SECURITY;

--
-- Name: site_survey_estimate_requests site_survey_estimate_requests_insert; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY site_survey_estimate_requests_insert ON public.site_survey_estimate_requests FOR INSERT TO authenticated WITH CHECK ((public.member_feature_allowed(company_id, 'can_edit_site_surveys'::text) AND public.site_survey_in_company(site_survey_id, company_id)));


--
-- Name: site_survey_estimate_requests site_survey_estimate_requests_select; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY site_survey_estimate_requests_select ON public.site_survey_estimate_requests FOR SELECT TO authenticated USING ((company_id IN ( SELECT public.member_company_ids_allowing('can_view_site_surveys'::text) AS member_company_ids_allowing)));


--
-- Name: site_survey_estimate_requests site_survey_estimate_requests_update; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY site_survey_estimate_requests_update ON public.site_survey_estimate_requests FOR UPDATE TO authenticated USING (public.member_feature_allowed(company_id, 'can_edit_site_surveys'::text)) WITH CHECK ((public.member_feature_allowed(company_id, 'can_edit_site_surveys'::text) AND public.site_survey_in_company(site_survey_id, company_id)));


--
-- Name: site_surveys; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.site_surveys ENABLE ROW LEVEL SECURITY;

--
-- Name: site_surveys site_surveys_delete; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY site_surveys_delete ON public.site_surveys FOR DELETE TO authenticated USING (public.member_feature_allowed(company_id, 'can_edit_site_surveys'::text));


--
-- Name: site_surveys site_surveys_insert; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY site_surveys_insert ON public.site_surveys FOR INSERT TO authenticated WITH CHECK ((public.member_feature_allowed(company_id, 'can_edit_site_surveys'::text) AND ((customer_id IS NULL) OR public.customer_in_company(customer_id, company_id))));


--
-- Name: site_surveys site_surveys_select; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY site_surveys_select ON public.site_surveys FOR SELECT TO authenticated USING ((company_id IN ( SELECT public.member_company_ids_allowing('can_view_site_surveys'::text) AS member_company_ids_allowing)));


--
-- Name: site_surveys site_surveys_update; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY site_surveys_update ON public.site_surveys FOR UPDATE TO authenticated USING (public.member_feature_allowed(company_id, 'can_edit_site_surveys'::text)) WITH CHECK ((public.member_feature_allowed(company_id, 'can_edit_site_surveys'::text) AND ((customer_id IS NULL) OR public.customer_in_company(customer_id, company_id))));


--
-- Name: sites; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.sites ENABLE ROW LEVEL SECURITY;

--
-- Name: sites sites_select; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY sites_select ON public.sites FOR SELECT TO authenticated USING ((company_id IN ( SELECT public.member_company_ids_allowing('can_view_customers'::text) AS member_company_ids_allowing)));


--
-- Name: support_requests; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.support_requests ENABLE ROW LEVEL SECURITY;

--
-- Name: systems; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.systems ENABLE ROW LEVEL SECURITY;

--
-- Name: systems systems_insert; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY systems_insert ON public.systems FOR INSERT TO authenticated WITH CHECK ((public.member_feature_allowed(company_id, 'can_edit_systems'::text) AND public.customer_in_company(customer_id, company_id)));


--
-- Name: systems systems_select; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY systems_select ON public.systems FOR SELECT TO authenticated USING ((company_id IN ( SELECT public.member_company_ids_allowing('can_view_systems'::text) AS member_company_ids_allowing)));


--
-- Name: systems systems_update; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY systems_update ON public.systems FOR UPDATE TO authenticated USING (public.member_feature_allowed(company_id, 'can_edit_systems'::text)) WITH CHECK ((public.member_feature_allowed(company_id, 'can_edit_systems'::text) AND public.customer_in_company(customer_id, company_id)));


--
-- Name: user_presence; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.user_presence ENABLE ROW LEVEL SECURITY;

--
-- Name: user_presence user_presence_delete; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY user_presence_delete ON public.user_presence FOR DELETE TO authenticated USING ((user_id = auth.uid()));


--
-- Name: user_presence user_presence_insert; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY user_presence_insert ON public.user_presence FOR INSERT TO authenticated WITH CHECK (((user_id = auth.uid()) AND public.is_company_member(company_id)));


--
-- Name: user_presence user_presence_select; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY user_presence_select ON public.user_presence FOR SELECT TO authenticated USING (public.is_company_member(company_id));


--
-- Name: user_presence user_presence_update; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY user_presence_update ON public.user_presence FOR UPDATE TO authenticated USING (((user_id = auth.uid()) AND public.is_company_member(company_id))) WITH CHECK (((user_id = auth.uid()) AND public.is_company_member(company_id)));


--
-- Name: vault_devices; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.vault_devices ENABLE ROW LEVEL SECURITY;

--
-- Name: vault_devices vault_devices_insert; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY vault_devices_insert ON public.vault_devices FOR INSERT TO authenticated WITH CHECK ((public.is_company_member(company_id) AND (user_id = auth.uid()) AND (NOT approved) AND (NOT revoked) AND (approved_by IS NULL) AND (approved_at IS NULL) AND (revoked_at IS NULL) AND (revoked_by IS NULL)));


--
-- Name: vault_devices vault_devices_select; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY vault_devices_select ON public.vault_devices FOR SELECT TO authenticated USING (public.is_company_member(company_id));


--
-- Name: vault_devices vault_devices_update; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY vault_devices_update ON public.vault_devices FOR UPDATE TO authenticated USING (public.vault_level_allows(company_id, 'admin'::text)) WITH CHECK ((public.vault_level_allows(company_id, 'admin'::text) AND approved AND ((NOT public.vault_initialised(company_id)) OR public.vault_caller_holds_key(company_id))));


--
-- Name: vault_entries; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.vault_entries ENABLE ROW LEVEL SECURITY;

--
-- Name: vault_entries vault_entries_insert; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY vault_entries_insert ON public.vault_entries FOR INSERT TO authenticated WITH CHECK ((public.vault_level_allows(company_id, 'edit'::text) AND public.system_in_company(system_id, customer_id, company_id) AND ((device_id IS NULL) OR public.device_on_system(device_id, system_id, company_id))));


--
-- Name: vault_entries vault_entries_select; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY vault_entries_select ON public.vault_entries FOR SELECT TO authenticated USING (public.vault_level_allows(company_id, 'view'::text));


--
-- Name: vault_entries vault_entries_update; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY vault_entries_update ON public.vault_entries FOR UPDATE TO authenticated USING (public.vault_level_allows(company_id, 'edit'::text)) WITH CHECK ((public.vault_level_allows(company_id, 'edit'::text) AND public.system_in_company(system_id, customer_id, company_id) AND ((device_id IS NULL) OR public.device_on_system(device_id, system_id, company_id))));


--
-- Name: vault_key_envelopes; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.vault_key_envelopes ENABLE ROW LEVEL SECURITY;

--
-- Name: vault_key_envelopes vault_key_envelopes_insert; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY vault_key_envelopes_insert ON public.vault_key_envelopes FOR INSERT TO authenticated WITH CHECK (public.vault_envelope_write_allowed(company_id, device_id, key_version));


--
-- Name: vault_key_envelopes vault_key_envelopes_select; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY vault_key_envelopes_select ON public.vault_key_envelopes FOR SELECT TO authenticated USING ((public.vault_device_is_own(device_id, company_id) OR public.vault_level_allows(company_id, 'admin'::text)));


--
-- Name: vault_key_envelopes vault_key_envelopes_update; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY vault_key_envelopes_update ON public.vault_key_envelopes FOR UPDATE TO authenticated USING (public.vault_level_allows(company_id, 'admin'::text)) WITH CHECK (public.vault_envelope_write_allowed(company_id, device_id, key_version));


--
-- Name: vault_key_state; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.vault_key_state ENABLE ROW LEVEL SECURITY;

--
-- Name: vault_key_state vault_key_state_insert; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY vault_key_state_insert ON public.vault_key_state FOR INSERT TO authenticated WITH CHECK ((public.vault_level_allows(company_id, 'admin'::text) AND (key_version = public.vault_key_version_of(company_id))));


--
-- Name: vault_key_state vault_key_state_select; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY vault_key_state_select ON public.vault_key_state FOR SELECT TO authenticated USING (public.is_company_member(company_id));


--
-- Name: vault_key_state vault_key_state_update; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY vault_key_state_update ON public.vault_key_state FOR UPDATE TO authenticated USING (public.vault_level_allows(company_id, 'admin'::text)) WITH CHECK (public.vault_level_allows(company_id, 'admin'::text));


--
-- Name: work_orders; Type: ROW SECURITY; Schema: public; Owner: postgres
--

ALTER TABLE public.work_orders ENABLE ROW LEVEL SECURITY;

--
-- Name: work_orders work_orders_delete; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY work_orders_delete ON public.work_orders FOR DELETE TO authenticated USING (public.member_feature_allowed(company_id, 'can_edit_work_orders'::text));


--
-- Name: work_orders work_orders_insert; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY work_orders_insert ON public.work_orders FOR INSERT TO authenticated WITH CHECK ((public.member_feature_allowed(company_id, 'can_edit_work_orders'::text) AND (created_by = auth.uid()) AND public.customer_in_company(customer_id, company_id) AND (quote_document_id IS NULL)));


--
-- Name: work_orders work_orders_select; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY work_orders_select ON public.work_orders FOR SELECT TO authenticated USING (((company_id IN ( SELECT public.member_company_ids_allowing('can_view_work_orders'::text) AS member_company_ids_allowing)) OR (company_id IN ( SELECT public.member_company_ids_allowing('can_view_activities'::text) AS member_company_ids_allowing))));


--
-- Name: work_orders work_orders_update; Type: POLICY; Schema: public; Owner: postgres
--

CREATE POLICY work_orders_update ON public.work_orders FOR UPDATE TO authenticated USING (public.member_feature_allowed(company_id, 'can_edit_work_orders'::text)) WITH CHECK ((public.member_feature_allowed(company_id, 'can_edit_work_orders'::text) AND public.customer_in_company(customer_id, company_id) AND public.work_order_quote_valid(id, company_id, quote_document_id)));


--
-- Name: buckets; Type: ROW SECURITY; Schema: storage; Owner: postgres
--

ALTER TABLE storage.buckets ENABLE ROW LEVEL SECURITY;

--
-- Name: buckets buckets_visible; Type: POLICY; Schema: storage; Owner: postgres
--

CREATE POLICY buckets_visible ON storage.buckets FOR SELECT TO authenticated USING (true);


--
-- Name: objects company_branding_delete; Type: POLICY; Schema: storage; Owner: postgres
--

CREATE POLICY company_branding_delete ON storage.objects FOR DELETE TO authenticated USING (((bucket_id = 'company-branding'::text) AND public.has_company_role(public.branding_company_id(name), ARRAY['owner'::text, 'admin'::text])));


--
-- Name: objects company_branding_insert; Type: POLICY; Schema: storage; Owner: postgres
--

CREATE POLICY company_branding_insert ON storage.objects FOR INSERT TO authenticated WITH CHECK (((bucket_id = 'company-branding'::text) AND public.has_company_role(public.branding_company_id(name), ARRAY['owner'::text, 'admin'::text])));


--
-- Name: objects company_branding_select; Type: POLICY; Schema: storage; Owner: postgres
--

CREATE POLICY company_branding_select ON storage.objects FOR SELECT TO authenticated USING (((bucket_id = 'company-branding'::text) AND public.is_company_member(public.branding_company_id(name))));


--
-- Name: objects company_branding_update; Type: POLICY; Schema: storage; Owner: postgres
--

CREATE POLICY company_branding_update ON storage.objects FOR UPDATE TO authenticated USING (((bucket_id = 'company-branding'::text) AND public.has_company_role(public.branding_company_id(name), ARRAY['owner'::text, 'admin'::text]))) WITH CHECK (((bucket_id = 'company-branding'::text) AND public.has_company_role(public.branding_company_id(name), ARRAY['owner'::text, 'admin'::text])));


--
-- Name: objects; Type: ROW SECURITY; Schema: storage; Owner: postgres
--

ALTER TABLE storage.objects ENABLE ROW LEVEL SECURITY;

--
-- Name: objects quillane_documents_delete; Type: POLICY; Schema: storage; Owner: postgres
--

CREATE POLICY quillane_documents_delete ON storage.objects FOR DELETE TO authenticated USING (((bucket_id = 'quillane-documents'::text) AND (public.member_feature_allowed(public.document_object_company(name), 'can_edit_documents'::text) OR public.document_record_path_editable(public.document_object_company(name), name) OR ((owner = auth.uid()) AND public.is_company_member(public.document_object_company(name)) AND public.document_object_unclaimed(name)))));


--
-- Name: objects quillane_documents_delete_check_reports; Type: POLICY; Schema: storage; Owner: postgres
--

CREATE POLICY quillane_documents_delete_check_reports ON storage.objects FOR DELETE TO authenticated USING (((bucket_id = 'quillane-documents'::text) AND public.document_object_row_editable(name)));


--
-- Name: objects quillane_documents_insert; Type: POLICY; Schema: storage; Owner: postgres
--

CREATE POLICY quillane_documents_insert ON storage.objects FOR INSERT TO authenticated WITH CHECK (((bucket_id = 'quillane-documents'::text) AND (public.document_record_path_editable(public.document_object_company(name), name) OR ((NOT public.document_record_path_named(name)) AND public.document_write_allowed(public.document_object_company(name), NULL::text)))));


--
-- Name: objects quillane_documents_select; Type: POLICY; Schema: storage; Owner: postgres
--

CREATE POLICY quillane_documents_select ON storage.objects FOR SELECT TO authenticated USING (((bucket_id = 'quillane-documents'::text) AND (public.document_object_company(name) IN ( SELECT public.member_company_ids_allowing('can_view_documents'::text) AS member_company_ids_allowing))));


--
-- Name: objects quillane_documents_select_check_reports; Type: POLICY; Schema: storage; Owner: postgres
--

CREATE POLICY quillane_documents_select_check_reports ON storage.objects FOR SELECT TO authenticated USING (((bucket_id = 'quillane-documents'::text) AND (public.document_record_path_editable(public.document_object_company(name), name) OR public.document_object_row_editable(name) OR ((owner = auth.uid()) AND public.is_company_member(public.document_object_company(name))))));


--
-- Name: objects quillane_documents_update; Type: POLICY; Schema: storage; Owner: postgres
--

CREATE POLICY quillane_documents_update ON storage.objects FOR UPDATE TO authenticated USING (((bucket_id = 'quillane-documents'::text) AND (public.member_feature_allowed(public.document_object_company(name), 'can_edit_documents'::text) OR public.document_record_path_editable(public.document_object_company(name), name)))) WITH CHECK (((bucket_id = 'quillane-documents'::text) AND (public.member_feature_allowed(public.document_object_company(name), 'can_edit_documents'::text) OR public.document_record_path_editable(public.document_object_company(name), name))));


--
-- Name: SCHEMA auth; Type: ACL; Schema: -; Owner: postgres
--

GRANT USAGE ON SCHEMA auth TO anon;
GRANT USAGE ON SCHEMA auth TO authenticated;
GRANT USAGE ON SCHEMA auth TO service_role;
GRANT USAGE ON SCHEMA auth TO morvane_api;


--
-- Name: SCHEMA local; Type: ACL; Schema: -; Owner: postgres
--

GRANT USAGE ON SCHEMA local TO morvane_api;


--
-- Name: SCHEMA public; Type: ACL; Schema: -; Owner: pg_database_owner
--

GRANT USAGE ON SCHEMA public TO anon;
GRANT USAGE ON SCHEMA public TO authenticated;
GRANT USAGE ON SCHEMA public TO service_role;
GRANT USAGE ON SCHEMA public TO morvane_api;


--
-- Name: SCHEMA relay; Type: ACL; Schema: -; Owner: postgres
--

GRANT USAGE ON SCHEMA relay TO morvane_api;


--
-- Name: SCHEMA storage; Type: ACL; Schema: -; Owner: postgres
--

GRANT USAGE ON SCHEMA storage TO anon;
GRANT USAGE ON SCHEMA storage TO authenticated;
GRANT USAGE ON SCHEMA storage TO service_role;
GRANT USAGE ON SCHEMA storage TO morvane_api;


--
-- Name: FUNCTION email(); Type: ACL; Schema: auth; Owner: postgres
--

GRANT ALL ON FUNCTION auth.email() TO anon;
GRANT ALL ON FUNCTION auth.email() TO authenticated;
GRANT ALL ON FUNCTION auth.email() TO service_role;
GRANT ALL ON FUNCTION auth.email() TO morvane_api;


--
-- Name: FUNCTION jwt(); Type: ACL; Schema: auth; Owner: postgres
--

GRANT ALL ON FUNCTION auth.jwt() TO anon;
GRANT ALL ON FUNCTION auth.jwt() TO authenticated;
GRANT ALL ON FUNCTION auth.jwt() TO service_role;
GRANT ALL ON FUNCTION auth.jwt() TO morvane_api;


--
-- Name: FUNCTION role(); Type: ACL; Schema: auth; Owner: postgres
--

GRANT ALL ON FUNCTION auth.role() TO anon;
GRANT ALL ON FUNCTION auth.role() TO authenticated;
GRANT ALL ON FUNCTION auth.role() TO service_role;
GRANT ALL ON FUNCTION auth.role() TO morvane_api;


--
-- Name: FUNCTION session_ended(); Type: ACL; Schema: auth; Owner: postgres
--

REVOKE ALL ON FUNCTION auth.session_ended() FROM PUBLIC;
GRANT ALL ON FUNCTION auth.session_ended() TO morvane_api;


--
-- Name: FUNCTION uid(); Type: ACL; Schema: auth; Owner: postgres
--

GRANT ALL ON FUNCTION auth.uid() TO anon;
GRANT ALL ON FUNCTION auth.uid() TO authenticated;
GRANT ALL ON FUNCTION auth.uid() TO service_role;
GRANT ALL ON FUNCTION auth.uid() TO morvane_api;


--
-- Name: TABLE users; Type: ACL; Schema: auth; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE auth.users TO morvane_api;


--
-- Name: FUNCTION user_json(u auth.users); Type: ACL; Schema: auth; Owner: postgres
--

GRANT ALL ON FUNCTION auth.user_json(u auth.users) TO morvane_api;


--
-- Name: FUNCTION accept_company_invitation(p_invitation_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.accept_company_invitation(p_invitation_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.accept_company_invitation(p_invitation_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.accept_company_invitation(p_invitation_id uuid) TO authenticated;


--
-- Name: FUNCTION activities_guard(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.activities_guard() FROM PUBLIC;
GRANT ALL ON FUNCTION public.activities_guard() TO morvane_api;


--
-- Name: FUNCTION activity_link_valid(p_activity_id uuid, p_company_id uuid, p_customer_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.activity_link_valid(p_activity_id uuid, p_company_id uuid, p_customer_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.activity_link_valid(p_activity_id uuid, p_company_id uuid, p_customer_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.activity_link_valid(p_activity_id uuid, p_company_id uuid, p_customer_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.activity_link_valid(p_activity_id uuid, p_company_id uuid, p_customer_id uuid) TO service_role;


--
-- Name: FUNCTION alarm_area_on_device(p_area_id uuid, p_device_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.alarm_area_on_device(p_area_id uuid, p_device_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.alarm_area_on_device(p_area_id uuid, p_device_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.alarm_area_on_device(p_area_id uuid, p_device_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.alarm_area_on_device(p_area_id uuid, p_device_id uuid) TO service_role;


--
-- Name: FUNCTION alarm_rows_keep_owner(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.alarm_rows_keep_owner() FROM PUBLIC;
GRANT ALL ON FUNCTION public.alarm_rows_keep_owner() TO morvane_api;


--
-- Name: FUNCTION alarm_zone_on_device(p_zone_id uuid, p_device_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.alarm_zone_on_device(p_zone_id uuid, p_device_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.alarm_zone_on_device(p_zone_id uuid, p_device_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.alarm_zone_on_device(p_zone_id uuid, p_device_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.alarm_zone_on_device(p_zone_id uuid, p_device_id uuid) TO service_role;


--
-- Name: FUNCTION app_access_bootstrap(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.app_access_bootstrap() FROM PUBLIC;
GRANT ALL ON FUNCTION public.app_access_bootstrap() TO authenticated;
GRANT ALL ON FUNCTION public.app_access_bootstrap() TO service_role;
GRANT ALL ON FUNCTION public.app_access_bootstrap() TO morvane_api;


--
-- Name: FUNCTION app_device_command(action text, input jsonb); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.app_device_command(action text, input jsonb) FROM PUBLIC;
GRANT ALL ON FUNCTION public.app_device_command(action text, input jsonb) TO authenticated;
GRANT ALL ON FUNCTION public.app_device_command(action text, input jsonb) TO service_role;
GRANT ALL ON FUNCTION public.app_device_command(action text, input jsonb) TO morvane_api;


--
-- Name: TABLE app_devices; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.app_devices TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.app_devices TO morvane_api;


--
-- Name: FUNCTION app_device_json(p_device public.app_devices); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.app_device_json(p_device public.app_devices) FROM PUBLIC;
GRANT ALL ON FUNCTION public.app_device_json(p_device public.app_devices) TO morvane_api;


--
-- Name: FUNCTION app_device_request_push(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.app_device_request_push() FROM PUBLIC;
GRANT ALL ON FUNCTION public.app_device_request_push() TO morvane_api;


--
-- Name: FUNCTION app_device_session_id(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.app_device_session_id() FROM PUBLIC;
GRANT ALL ON FUNCTION public.app_device_session_id() TO morvane_api;


--
-- Name: FUNCTION app_device_uuid(p_input jsonb, p_key text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.app_device_uuid(p_input jsonb, p_key text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.app_device_uuid(p_input jsonb, p_key text) TO morvane_api;


--
-- Name: FUNCTION app_releases_logged(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.app_releases_logged() FROM PUBLIC;
GRANT ALL ON FUNCTION public.app_releases_logged() TO morvane_api;


--
-- Name: FUNCTION app_releases_owned(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.app_releases_owned() FROM PUBLIC;
GRANT ALL ON FUNCTION public.app_releases_owned() TO morvane_api;


--
-- Name: FUNCTION armor(bytea); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.armor(bytea) FROM PUBLIC;
GRANT ALL ON FUNCTION public.armor(bytea) TO morvane_api;


--
-- Name: FUNCTION armor(bytea, text[], text[]); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.armor(bytea, text[], text[]) FROM PUBLIC;
GRANT ALL ON FUNCTION public.armor(bytea, text[], text[]) TO morvane_api;


--
-- Name: FUNCTION audit_entry_admitted(p_event_type text, p_entity_type text, p_company_id uuid, p_entity_id text, p_label text, OUT allowed boolean, OUT label text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.audit_entry_admitted(p_event_type text, p_entity_type text, p_company_id uuid, p_entity_id text, p_label text, OUT allowed boolean, OUT label text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.audit_entry_admitted(p_event_type text, p_entity_type text, p_company_id uuid, p_entity_id text, p_label text, OUT allowed boolean, OUT label text) TO morvane_api;
GRANT ALL ON FUNCTION public.audit_entry_admitted(p_event_type text, p_entity_type text, p_company_id uuid, p_entity_id text, p_label text, OUT allowed boolean, OUT label text) TO authenticated;


--
-- Name: FUNCTION audit_events_guard(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.audit_events_guard() FROM PUBLIC;
GRANT ALL ON FUNCTION public.audit_events_guard() TO morvane_api;


--
-- Name: FUNCTION audit_events_stamp(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.audit_events_stamp() FROM PUBLIC;
GRANT ALL ON FUNCTION public.audit_events_stamp() TO authenticated;
GRANT ALL ON FUNCTION public.audit_events_stamp() TO service_role;
GRANT ALL ON FUNCTION public.audit_events_stamp() TO morvane_api;


--
-- Name: FUNCTION audit_events_vault_import_label(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.audit_events_vault_import_label() FROM PUBLIC;
GRANT ALL ON FUNCTION public.audit_events_vault_import_label() TO morvane_api;


--
-- Name: FUNCTION branding_company_id(p_name text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.branding_company_id(p_name text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.branding_company_id(p_name text) TO authenticated;
GRANT ALL ON FUNCTION public.branding_company_id(p_name text) TO service_role;
GRANT ALL ON FUNCTION public.branding_company_id(p_name text) TO morvane_api;


--
-- Name: FUNCTION calendar_conflict_resolve(p_id uuid, p_revision bigint, p_choice text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.calendar_conflict_resolve(p_id uuid, p_revision bigint, p_choice text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.calendar_conflict_resolve(p_id uuid, p_revision bigint, p_choice text) TO morvane_api;
GRANT ALL ON FUNCTION public.calendar_conflict_resolve(p_id uuid, p_revision bigint, p_choice text) TO authenticated;


--
-- Name: FUNCTION calendar_conflicts_company(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.calendar_conflicts_company() FROM PUBLIC;
GRANT ALL ON FUNCTION public.calendar_conflicts_company() TO morvane_api;


--
-- Name: FUNCTION calendar_disconnect(p_connection_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.calendar_disconnect(p_connection_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.calendar_disconnect(p_connection_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.calendar_disconnect(p_connection_id uuid) TO authenticated;


--
-- Name: FUNCTION calendar_entry_save(p_company_id uuid, p_id uuid, p_revision bigint, p_event jsonb); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.calendar_entry_save(p_company_id uuid, p_id uuid, p_revision bigint, p_event jsonb) FROM PUBLIC;
GRANT ALL ON FUNCTION public.calendar_entry_save(p_company_id uuid, p_id uuid, p_revision bigint, p_event jsonb) TO morvane_api;
GRANT ALL ON FUNCTION public.calendar_entry_save(p_company_id uuid, p_id uuid, p_revision bigint, p_event jsonb) TO authenticated;


--
-- Name: FUNCTION calendar_event_checked(p_event jsonb); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.calendar_event_checked(p_event jsonb) FROM PUBLIC;
GRANT ALL ON FUNCTION public.calendar_event_checked(p_event jsonb) TO morvane_api;


--
-- Name: FUNCTION calendar_manager(p_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.calendar_manager(p_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.calendar_manager(p_company_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.calendar_manager(p_company_id uuid) TO authenticated;


--
-- Name: FUNCTION calendar_oauth_finish(p_request_id uuid, p_calendar_id text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.calendar_oauth_finish(p_request_id uuid, p_calendar_id text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.calendar_oauth_finish(p_request_id uuid, p_calendar_id text) TO morvane_api;
GRANT ALL ON FUNCTION public.calendar_oauth_finish(p_request_id uuid, p_calendar_id text) TO authenticated;


--
-- Name: FUNCTION calendar_sync_toggle(p_connection_id uuid, p_enabled boolean); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.calendar_sync_toggle(p_connection_id uuid, p_enabled boolean) FROM PUBLIC;
GRANT ALL ON FUNCTION public.calendar_sync_toggle(p_connection_id uuid, p_enabled boolean) TO morvane_api;
GRANT ALL ON FUNCTION public.calendar_sync_toggle(p_connection_id uuid, p_enabled boolean) TO authenticated;


--
-- Name: FUNCTION caller_confirmed_email(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.caller_confirmed_email() FROM PUBLIC;
GRANT ALL ON FUNCTION public.caller_confirmed_email() TO morvane_api;


--
-- Name: FUNCTION can_manage_company_users(p_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.can_manage_company_users(p_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.can_manage_company_users(p_company_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.can_manage_company_users(p_company_id uuid) TO service_role;
GRANT ALL ON FUNCTION public.can_manage_company_users(p_company_id uuid) TO morvane_api;


--
-- Name: FUNCTION cancel_company_invitation(p_invitation_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.cancel_company_invitation(p_invitation_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.cancel_company_invitation(p_invitation_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.cancel_company_invitation(p_invitation_id uuid) TO service_role;
GRANT ALL ON FUNCTION public.cancel_company_invitation(p_invitation_id uuid) TO morvane_api;


--
-- Name: FUNCTION companies_guard_owner_columns(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.companies_guard_owner_columns() FROM PUBLIC;
GRANT ALL ON FUNCTION public.companies_guard_owner_columns() TO morvane_api;


--
-- Name: FUNCTION company_architecture_capabilities(p_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.company_architecture_capabilities(p_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.company_architecture_capabilities(p_company_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.company_architecture_capabilities(p_company_id uuid) TO authenticated;


--
-- Name: FUNCTION company_architecture_default(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.company_architecture_default() FROM PUBLIC;
GRANT ALL ON FUNCTION public.company_architecture_default() TO morvane_api;


--
-- Name: FUNCTION company_deciders(p_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.company_deciders(p_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.company_deciders(p_company_id uuid) TO morvane_api;


--
-- Name: FUNCTION company_delete_server(p_company_id uuid, p_server_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.company_delete_server(p_company_id uuid, p_server_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.company_delete_server(p_company_id uuid, p_server_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.company_delete_server(p_company_id uuid, p_server_id uuid) TO authenticated;


--
-- Name: FUNCTION company_disable_server(p_company_id uuid, p_server_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.company_disable_server(p_company_id uuid, p_server_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.company_disable_server(p_company_id uuid, p_server_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.company_disable_server(p_company_id uuid, p_server_id uuid) TO authenticated;


--
-- Name: FUNCTION company_generate_server_activation_code(p_company_id uuid, p_name text, p_lifetime_minutes integer); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.company_generate_server_activation_code(p_company_id uuid, p_name text, p_lifetime_minutes integer) FROM PUBLIC;
GRANT ALL ON FUNCTION public.company_generate_server_activation_code(p_company_id uuid, p_name text, p_lifetime_minutes integer) TO morvane_api;
GRANT ALL ON FUNCTION public.company_generate_server_activation_code(p_company_id uuid, p_name text, p_lifetime_minutes integer) TO authenticated;


--
-- Name: FUNCTION company_member_rights(p_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.company_member_rights(p_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.company_member_rights(p_company_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.company_member_rights(p_company_id uuid) TO authenticated;


--
-- Name: FUNCTION company_member_technician_from_role(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.company_member_technician_from_role() FROM PUBLIC;
GRANT ALL ON FUNCTION public.company_member_technician_from_role() TO morvane_api;


--
-- Name: FUNCTION company_notification_settings_stamp(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.company_notification_settings_stamp() FROM PUBLIC;
GRANT ALL ON FUNCTION public.company_notification_settings_stamp() TO morvane_api;


--
-- Name: FUNCTION company_pending_server_codes(p_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.company_pending_server_codes(p_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.company_pending_server_codes(p_company_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.company_pending_server_codes(p_company_id uuid) TO authenticated;


--
-- Name: FUNCTION company_recovery_email_for(p_caller uuid, p_company_id uuid, p_user_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.company_recovery_email_for(p_caller uuid, p_company_id uuid, p_user_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.company_recovery_email_for(p_caller uuid, p_company_id uuid, p_user_id uuid) TO service_role;
GRANT ALL ON FUNCTION public.company_recovery_email_for(p_caller uuid, p_company_id uuid, p_user_id uuid) TO morvane_api;


--
-- Name: FUNCTION company_revoke_server_code(p_company_id uuid, p_code_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.company_revoke_server_code(p_company_id uuid, p_code_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.company_revoke_server_code(p_company_id uuid, p_code_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.company_revoke_server_code(p_company_id uuid, p_code_id uuid) TO authenticated;


--
-- Name: FUNCTION company_role_of(p_company_id uuid, p_user_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.company_role_of(p_company_id uuid, p_user_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.company_role_of(p_company_id uuid, p_user_id uuid) TO service_role;
GRANT ALL ON FUNCTION public.company_role_of(p_company_id uuid, p_user_id uuid) TO morvane_api;


--
-- Name: FUNCTION company_selectable_architecture_modes(p_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.company_selectable_architecture_modes(p_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.company_selectable_architecture_modes(p_company_id uuid) TO morvane_api;


--
-- Name: FUNCTION company_server_infrastructure(p_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.company_server_infrastructure(p_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.company_server_infrastructure(p_company_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.company_server_infrastructure(p_company_id uuid) TO authenticated;


--
-- Name: FUNCTION company_set_architecture_mode(p_company_id uuid, p_mode text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.company_set_architecture_mode(p_company_id uuid, p_mode text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.company_set_architecture_mode(p_company_id uuid, p_mode text) TO morvane_api;
GRANT ALL ON FUNCTION public.company_set_architecture_mode(p_company_id uuid, p_mode text) TO authenticated;


--
-- Name: FUNCTION company_statistics(p_company_id uuid, p_time_zone text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.company_statistics(p_company_id uuid, p_time_zone text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.company_statistics(p_company_id uuid, p_time_zone text) TO morvane_api;
GRANT ALL ON FUNCTION public.company_statistics(p_company_id uuid, p_time_zone text) TO authenticated;


--
-- Name: FUNCTION company_vault_administrators(p_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.company_vault_administrators(p_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.company_vault_administrators(p_company_id uuid) TO morvane_api;


--
-- Name: FUNCTION contract_check_editable(p_check_id uuid, p_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.contract_check_editable(p_check_id uuid, p_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.contract_check_editable(p_check_id uuid, p_company_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.contract_check_editable(p_check_id uuid, p_company_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.contract_check_editable(p_check_id uuid, p_company_id uuid) TO service_role;


--
-- Name: FUNCTION contract_check_link_valid(p_check_id uuid, p_company_id uuid, p_customer_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.contract_check_link_valid(p_check_id uuid, p_company_id uuid, p_customer_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.contract_check_link_valid(p_check_id uuid, p_company_id uuid, p_customer_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.contract_check_link_valid(p_check_id uuid, p_company_id uuid, p_customer_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.contract_check_link_valid(p_check_id uuid, p_company_id uuid, p_customer_id uuid) TO service_role;


--
-- Name: FUNCTION contract_checks_guard(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.contract_checks_guard() FROM PUBLIC;
GRANT ALL ON FUNCTION public.contract_checks_guard() TO morvane_api;


--
-- Name: FUNCTION contract_checks_rules(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.contract_checks_rules() FROM PUBLIC;
GRANT ALL ON FUNCTION public.contract_checks_rules() TO morvane_api;


--
-- Name: FUNCTION convert_site_survey_to_work_order(p_survey_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.convert_site_survey_to_work_order(p_survey_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.convert_site_survey_to_work_order(p_survey_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.convert_site_survey_to_work_order(p_survey_id uuid) TO authenticated;


--
-- Name: FUNCTION create_customer_with_rental(p_customer jsonb, p_has_rental boolean); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.create_customer_with_rental(p_customer jsonb, p_has_rental boolean) FROM PUBLIC;
GRANT ALL ON FUNCTION public.create_customer_with_rental(p_customer jsonb, p_has_rental boolean) TO authenticated;
GRANT ALL ON FUNCTION public.create_customer_with_rental(p_customer jsonb, p_has_rental boolean) TO service_role;
GRANT ALL ON FUNCTION public.create_customer_with_rental(p_customer jsonb, p_has_rental boolean) TO morvane_api;


--
-- Name: FUNCTION crypt(text, text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.crypt(text, text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.crypt(text, text) TO morvane_api;


--
-- Name: FUNCTION current_member_permission(p_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.current_member_permission(p_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.current_member_permission(p_company_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.current_member_permission(p_company_id uuid) TO service_role;
GRANT ALL ON FUNCTION public.current_member_permission(p_company_id uuid) TO morvane_api;


--
-- Name: FUNCTION customer_data_sim(p_company_id uuid, p_customer_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.customer_data_sim(p_company_id uuid, p_customer_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.customer_data_sim(p_company_id uuid, p_customer_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.customer_data_sim(p_company_id uuid, p_customer_id uuid) TO authenticated;


--
-- Name: FUNCTION customer_document_counts(p_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.customer_document_counts(p_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.customer_document_counts(p_company_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.customer_document_counts(p_company_id uuid) TO authenticated;


--
-- Name: FUNCTION customer_in_company(p_customer_id uuid, p_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.customer_in_company(p_customer_id uuid, p_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.customer_in_company(p_customer_id uuid, p_company_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.customer_in_company(p_customer_id uuid, p_company_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.customer_in_company(p_customer_id uuid, p_company_id uuid) TO service_role;


--
-- Name: FUNCTION customer_ticketing_status(p_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.customer_ticketing_status(p_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.customer_ticketing_status(p_company_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.customer_ticketing_status(p_company_id uuid) TO service_role;
GRANT ALL ON FUNCTION public.customer_ticketing_status(p_company_id uuid) TO morvane_api;


--
-- Name: FUNCTION customers_keep_owner(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.customers_keep_owner() FROM PUBLIC;
GRANT ALL ON FUNCTION public.customers_keep_owner() TO authenticated;
GRANT ALL ON FUNCTION public.customers_keep_owner() TO service_role;
GRANT ALL ON FUNCTION public.customers_keep_owner() TO morvane_api;


--
-- Name: FUNCTION customers_set_author(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.customers_set_author() FROM PUBLIC;
GRANT ALL ON FUNCTION public.customers_set_author() TO morvane_api;


--
-- Name: FUNCTION customers_validate_row(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.customers_validate_row() FROM PUBLIC;
GRANT ALL ON FUNCTION public.customers_validate_row() TO morvane_api;


--
-- Name: FUNCTION dearmor(text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.dearmor(text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.dearmor(text) TO morvane_api;


--
-- Name: FUNCTION decrypt(bytea, bytea, text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.decrypt(bytea, bytea, text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.decrypt(bytea, bytea, text) TO morvane_api;


--
-- Name: FUNCTION decrypt_iv(bytea, bytea, bytea, text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.decrypt_iv(bytea, bytea, bytea, text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.decrypt_iv(bytea, bytea, bytea, text) TO morvane_api;


--
-- Name: FUNCTION delete_customers_permanently(p_company_id uuid, p_customer_ids uuid[]); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.delete_customers_permanently(p_company_id uuid, p_customer_ids uuid[]) FROM PUBLIC;
GRANT ALL ON FUNCTION public.delete_customers_permanently(p_company_id uuid, p_customer_ids uuid[]) TO authenticated;
GRANT ALL ON FUNCTION public.delete_customers_permanently(p_company_id uuid, p_customer_ids uuid[]) TO service_role;
GRANT ALL ON FUNCTION public.delete_customers_permanently(p_company_id uuid, p_customer_ids uuid[]) TO morvane_api;


--
-- Name: FUNCTION developer_activate_support_access(p_request_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.developer_activate_support_access(p_request_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.developer_activate_support_access(p_request_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.developer_activate_support_access(p_request_id uuid) TO authenticated;


--
-- Name: FUNCTION developer_delete_server(p_company_id uuid, p_server_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.developer_delete_server(p_company_id uuid, p_server_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.developer_delete_server(p_company_id uuid, p_server_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.developer_delete_server(p_company_id uuid, p_server_id uuid) TO authenticated;


--
-- Name: FUNCTION developer_platform_diagnostics(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.developer_platform_diagnostics() FROM PUBLIC;
GRANT ALL ON FUNCTION public.developer_platform_diagnostics() TO morvane_api;
GRANT ALL ON FUNCTION public.developer_platform_diagnostics() TO authenticated;


--
-- Name: FUNCTION developer_platform_logs(p_limit integer); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.developer_platform_logs(p_limit integer) FROM PUBLIC;
GRANT ALL ON FUNCTION public.developer_platform_logs(p_limit integer) TO morvane_api;
GRANT ALL ON FUNCTION public.developer_platform_logs(p_limit integer) TO authenticated;


--
-- Name: FUNCTION developer_revoke_support_access(p_request_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.developer_revoke_support_access(p_request_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.developer_revoke_support_access(p_request_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.developer_revoke_support_access(p_request_id uuid) TO authenticated;


--
-- Name: FUNCTION developer_server_nodes(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.developer_server_nodes() FROM PUBLIC;
GRANT ALL ON FUNCTION public.developer_server_nodes() TO morvane_api;
GRANT ALL ON FUNCTION public.developer_server_nodes() TO authenticated;


--
-- Name: FUNCTION developer_support_diagnostics(p_request_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.developer_support_diagnostics(p_request_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.developer_support_diagnostics(p_request_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.developer_support_diagnostics(p_request_id uuid) TO authenticated;


--
-- Name: FUNCTION developer_support_requests(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.developer_support_requests() FROM PUBLIC;
GRANT ALL ON FUNCTION public.developer_support_requests() TO morvane_api;
GRANT ALL ON FUNCTION public.developer_support_requests() TO authenticated;


--
-- Name: FUNCTION developer_support_scope_data(p_request_id uuid, p_scope text, p_limit integer, p_offset integer); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.developer_support_scope_data(p_request_id uuid, p_scope text, p_limit integer, p_offset integer) FROM PUBLIC;
GRANT ALL ON FUNCTION public.developer_support_scope_data(p_request_id uuid, p_scope text, p_limit integer, p_offset integer) TO morvane_api;
GRANT ALL ON FUNCTION public.developer_support_scope_data(p_request_id uuid, p_scope text, p_limit integer, p_offset integer) TO authenticated;


--
-- Name: FUNCTION developer_write_platform_log(p_event_type text, p_severity text, p_source text, p_message text, p_metadata jsonb, p_support_request_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.developer_write_platform_log(p_event_type text, p_severity text, p_source text, p_message text, p_metadata jsonb, p_support_request_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.developer_write_platform_log(p_event_type text, p_severity text, p_source text, p_message text, p_metadata jsonb, p_support_request_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.developer_write_platform_log(p_event_type text, p_severity text, p_source text, p_message text, p_metadata jsonb, p_support_request_id uuid) TO authenticated;


--
-- Name: FUNCTION device_in_company(p_device_id uuid, p_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.device_in_company(p_device_id uuid, p_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.device_in_company(p_device_id uuid, p_company_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.device_in_company(p_device_id uuid, p_company_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.device_in_company(p_device_id uuid, p_company_id uuid) TO service_role;


--
-- Name: FUNCTION device_on_system(p_device_id uuid, p_system_id uuid, p_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.device_on_system(p_device_id uuid, p_system_id uuid, p_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.device_on_system(p_device_id uuid, p_system_id uuid, p_company_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.device_on_system(p_device_id uuid, p_system_id uuid, p_company_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.device_on_system(p_device_id uuid, p_system_id uuid, p_company_id uuid) TO service_role;


--
-- Name: FUNCTION devices_keep_owner(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.devices_keep_owner() FROM PUBLIC;
GRANT ALL ON FUNCTION public.devices_keep_owner() TO morvane_api;


--
-- Name: FUNCTION digest(bytea, text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.digest(bytea, text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.digest(bytea, text) TO morvane_api;


--
-- Name: FUNCTION digest(text, text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.digest(text, text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.digest(text, text) TO morvane_api;


--
-- Name: FUNCTION document_category_writer(p_company_id uuid, p_category text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.document_category_writer(p_company_id uuid, p_category text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.document_category_writer(p_company_id uuid, p_category text) TO morvane_api;
GRANT ALL ON FUNCTION public.document_category_writer(p_company_id uuid, p_category text) TO authenticated;
GRANT ALL ON FUNCTION public.document_category_writer(p_company_id uuid, p_category text) TO service_role;


--
-- Name: FUNCTION document_object_claimable(p_company_id uuid, p_path text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.document_object_claimable(p_company_id uuid, p_path text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.document_object_claimable(p_company_id uuid, p_path text) TO morvane_api;
GRANT ALL ON FUNCTION public.document_object_claimable(p_company_id uuid, p_path text) TO authenticated;
GRANT ALL ON FUNCTION public.document_object_claimable(p_company_id uuid, p_path text) TO service_role;


--
-- Name: FUNCTION document_object_company(p_name text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.document_object_company(p_name text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.document_object_company(p_name text) TO morvane_api;
GRANT ALL ON FUNCTION public.document_object_company(p_name text) TO authenticated;
GRANT ALL ON FUNCTION public.document_object_company(p_name text) TO service_role;


--
-- Name: FUNCTION document_object_row_editable(p_path text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.document_object_row_editable(p_path text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.document_object_row_editable(p_path text) TO morvane_api;
GRANT ALL ON FUNCTION public.document_object_row_editable(p_path text) TO authenticated;
GRANT ALL ON FUNCTION public.document_object_row_editable(p_path text) TO service_role;


--
-- Name: FUNCTION document_object_unclaimed(p_path text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.document_object_unclaimed(p_path text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.document_object_unclaimed(p_path text) TO morvane_api;
GRANT ALL ON FUNCTION public.document_object_unclaimed(p_path text) TO authenticated;
GRANT ALL ON FUNCTION public.document_object_unclaimed(p_path text) TO service_role;


--
-- Name: FUNCTION document_record_path_editable(p_company_id uuid, p_path text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.document_record_path_editable(p_company_id uuid, p_path text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.document_record_path_editable(p_company_id uuid, p_path text) TO morvane_api;
GRANT ALL ON FUNCTION public.document_record_path_editable(p_company_id uuid, p_path text) TO authenticated;
GRANT ALL ON FUNCTION public.document_record_path_editable(p_company_id uuid, p_path text) TO service_role;


--
-- Name: FUNCTION document_record_path_named(p_path text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.document_record_path_named(p_path text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.document_record_path_named(p_path text) TO morvane_api;
GRANT ALL ON FUNCTION public.document_record_path_named(p_path text) TO authenticated;
GRANT ALL ON FUNCTION public.document_record_path_named(p_path text) TO service_role;


--
-- Name: FUNCTION document_references_valid(p_company_id uuid, p_customer_id uuid, p_system_id uuid, p_intervention_id uuid, p_site_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.document_references_valid(p_company_id uuid, p_customer_id uuid, p_system_id uuid, p_intervention_id uuid, p_site_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.document_references_valid(p_company_id uuid, p_customer_id uuid, p_system_id uuid, p_intervention_id uuid, p_site_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.document_references_valid(p_company_id uuid, p_customer_id uuid, p_system_id uuid, p_intervention_id uuid, p_site_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.document_references_valid(p_company_id uuid, p_customer_id uuid, p_system_id uuid, p_intervention_id uuid, p_site_id uuid) TO service_role;


--
-- Name: FUNCTION document_row_editable(p_company_id uuid, p_category text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.document_row_editable(p_company_id uuid, p_category text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.document_row_editable(p_company_id uuid, p_category text) TO morvane_api;
GRANT ALL ON FUNCTION public.document_row_editable(p_company_id uuid, p_category text) TO authenticated;
GRANT ALL ON FUNCTION public.document_row_editable(p_company_id uuid, p_category text) TO service_role;


--
-- Name: FUNCTION document_write_allowed(p_company_id uuid, p_category text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.document_write_allowed(p_company_id uuid, p_category text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.document_write_allowed(p_company_id uuid, p_category text) TO morvane_api;
GRANT ALL ON FUNCTION public.document_write_allowed(p_company_id uuid, p_category text) TO authenticated;
GRANT ALL ON FUNCTION public.document_write_allowed(p_company_id uuid, p_category text) TO service_role;


--
-- Name: FUNCTION documents_check_report_note(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.documents_check_report_note() FROM PUBLIC;
GRANT ALL ON FUNCTION public.documents_check_report_note() TO morvane_api;


--
-- Name: FUNCTION documents_guard(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.documents_guard() FROM PUBLIC;
GRANT ALL ON FUNCTION public.documents_guard() TO morvane_api;


--
-- Name: FUNCTION documents_links(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.documents_links() FROM PUBLIC;
GRANT ALL ON FUNCTION public.documents_links() TO morvane_api;


--
-- Name: FUNCTION documents_record_report_columns(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.documents_record_report_columns() FROM PUBLIC;
GRANT ALL ON FUNCTION public.documents_record_report_columns() TO morvane_api;


--
-- Name: FUNCTION documents_storage_path(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.documents_storage_path() FROM PUBLIC;
GRANT ALL ON FUNCTION public.documents_storage_path() TO morvane_api;


--
-- Name: FUNCTION email_address_valid(p_email text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.email_address_valid(p_email text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.email_address_valid(p_email text) TO morvane_api;


--
-- Name: FUNCTION encrypt(bytea, bytea, text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.encrypt(bytea, bytea, text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.encrypt(bytea, bytea, text) TO morvane_api;


--
-- Name: FUNCTION encrypt_iv(bytea, bytea, bytea, text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.encrypt_iv(bytea, bytea, bytea, text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.encrypt_iv(bytea, bytea, bytea, text) TO morvane_api;


--
-- Name: FUNCTION finalize_company_onboarding(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.finalize_company_onboarding() FROM PUBLIC;
GRANT ALL ON FUNCTION public.finalize_company_onboarding() TO authenticated;
GRANT ALL ON FUNCTION public.finalize_company_onboarding() TO service_role;
GRANT ALL ON FUNCTION public.finalize_company_onboarding() TO morvane_api;


--
-- Name: FUNCTION gen_random_bytes(integer); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.gen_random_bytes(integer) FROM PUBLIC;
GRANT ALL ON FUNCTION public.gen_random_bytes(integer) TO morvane_api;


--
-- Name: FUNCTION gen_random_uuid(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.gen_random_uuid() FROM PUBLIC;
GRANT ALL ON FUNCTION public.gen_random_uuid() TO morvane_api;


--
-- Name: FUNCTION gen_salt(text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.gen_salt(text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.gen_salt(text) TO morvane_api;


--
-- Name: FUNCTION gen_salt(text, integer); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.gen_salt(text, integer) FROM PUBLIC;
GRANT ALL ON FUNCTION public.gen_salt(text, integer) TO morvane_api;


--
-- Name: FUNCTION get_company_system_usage(p_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.get_company_system_usage(p_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.get_company_system_usage(p_company_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.get_company_system_usage(p_company_id uuid) TO service_role;
GRANT ALL ON FUNCTION public.get_company_system_usage(p_company_id uuid) TO morvane_api;


--
-- Name: FUNCTION has_company_role(p_company_id uuid, p_roles text[]); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.has_company_role(p_company_id uuid, p_roles text[]) FROM PUBLIC;
GRANT ALL ON FUNCTION public.has_company_role(p_company_id uuid, p_roles text[]) TO authenticated;
GRANT ALL ON FUNCTION public.has_company_role(p_company_id uuid, p_roles text[]) TO service_role;
GRANT ALL ON FUNCTION public.has_company_role(p_company_id uuid, p_roles text[]) TO morvane_api;


--
-- Name: FUNCTION hmac(bytea, bytea, text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.hmac(bytea, bytea, text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.hmac(bytea, bytea, text) TO morvane_api;


--
-- Name: FUNCTION hmac(text, text, text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.hmac(text, text, text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.hmac(text, text, text) TO morvane_api;


--
-- Name: FUNCTION intervention_assignment_push(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.intervention_assignment_push() FROM PUBLIC;
GRANT ALL ON FUNCTION public.intervention_assignment_push() TO morvane_api;


--
-- Name: FUNCTION intervention_references_valid(p_company_id uuid, p_customer_id uuid, p_system_id uuid, p_site_id uuid, p_technician uuid, p_old_technician uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.intervention_references_valid(p_company_id uuid, p_customer_id uuid, p_system_id uuid, p_site_id uuid, p_technician uuid, p_old_technician uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.intervention_references_valid(p_company_id uuid, p_customer_id uuid, p_system_id uuid, p_site_id uuid, p_technician uuid, p_old_technician uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.intervention_references_valid(p_company_id uuid, p_customer_id uuid, p_system_id uuid, p_site_id uuid, p_technician uuid, p_old_technician uuid) TO authenticated;
GRANT ALL ON FUNCTION public.intervention_references_valid(p_company_id uuid, p_customer_id uuid, p_system_id uuid, p_site_id uuid, p_technician uuid, p_old_technician uuid) TO service_role;


--
-- Name: FUNCTION intervention_technician(p_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.intervention_technician(p_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.intervention_technician(p_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.intervention_technician(p_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.intervention_technician(p_id uuid) TO service_role;


--
-- Name: FUNCTION interventions_completion_rules(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.interventions_completion_rules() FROM PUBLIC;
GRANT ALL ON FUNCTION public.interventions_completion_rules() TO morvane_api;


--
-- Name: FUNCTION interventions_guard(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.interventions_guard() FROM PUBLIC;
GRANT ALL ON FUNCTION public.interventions_guard() TO morvane_api;


--
-- Name: FUNCTION invitation_permission_row(p_role text, p_permissions jsonb); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.invitation_permission_row(p_role text, p_permissions jsonb) FROM PUBLIC;
GRANT ALL ON FUNCTION public.invitation_permission_row(p_role text, p_permissions jsonb) TO service_role;
GRANT ALL ON FUNCTION public.invitation_permission_row(p_role text, p_permissions jsonb) TO morvane_api;


--
-- Name: FUNCTION invite_company_user_for(p_caller uuid, p_company_id uuid, p_email text, p_first_name text, p_last_name text, p_role text, p_permissions jsonb); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.invite_company_user_for(p_caller uuid, p_company_id uuid, p_email text, p_first_name text, p_last_name text, p_role text, p_permissions jsonb) FROM PUBLIC;
GRANT ALL ON FUNCTION public.invite_company_user_for(p_caller uuid, p_company_id uuid, p_email text, p_first_name text, p_last_name text, p_role text, p_permissions jsonb) TO service_role;
GRANT ALL ON FUNCTION public.invite_company_user_for(p_caller uuid, p_company_id uuid, p_email text, p_first_name text, p_last_name text, p_role text, p_permissions jsonb) TO morvane_api;


--
-- Name: FUNCTION is_company_member(p_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.is_company_member(p_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.is_company_member(p_company_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.is_company_member(p_company_id uuid) TO service_role;
GRANT ALL ON FUNCTION public.is_company_member(p_company_id uuid) TO morvane_api;


--
-- Name: FUNCTION is_company_member_on_any_device(p_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.is_company_member_on_any_device(p_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.is_company_member_on_any_device(p_company_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.is_company_member_on_any_device(p_company_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.is_company_member_on_any_device(p_company_id uuid) TO service_role;


--
-- Name: FUNCTION is_platform_developer(p_user_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.is_platform_developer(p_user_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.is_platform_developer(p_user_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.is_platform_developer(p_user_id uuid) TO service_role;
GRANT ALL ON FUNCTION public.is_platform_developer(p_user_id uuid) TO morvane_api;


--
-- Name: FUNCTION link_material_request(p_request_id uuid, p_intervention_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.link_material_request(p_request_id uuid, p_intervention_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.link_material_request(p_request_id uuid, p_intervention_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.link_material_request(p_request_id uuid, p_intervention_id uuid) TO authenticated;


--
-- Name: FUNCTION list_company_members_v2(requested_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.list_company_members_v2(requested_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.list_company_members_v2(requested_company_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.list_company_members_v2(requested_company_id uuid) TO service_role;
GRANT ALL ON FUNCTION public.list_company_members_v2(requested_company_id uuid) TO morvane_api;


--
-- Name: FUNCTION list_my_company_invitations(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.list_my_company_invitations() FROM PUBLIC;
GRANT ALL ON FUNCTION public.list_my_company_invitations() TO morvane_api;
GRANT ALL ON FUNCTION public.list_my_company_invitations() TO authenticated;


--
-- Name: FUNCTION material_request_push(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.material_request_push() FROM PUBLIC;
GRANT ALL ON FUNCTION public.material_request_push() TO morvane_api;


--
-- Name: FUNCTION member_company_ids(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.member_company_ids() FROM PUBLIC;
GRANT ALL ON FUNCTION public.member_company_ids() TO authenticated;
GRANT ALL ON FUNCTION public.member_company_ids() TO service_role;
GRANT ALL ON FUNCTION public.member_company_ids() TO morvane_api;


--
-- Name: FUNCTION member_company_ids_allowing(p_capability text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.member_company_ids_allowing(p_capability text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.member_company_ids_allowing(p_capability text) TO morvane_api;
GRANT ALL ON FUNCTION public.member_company_ids_allowing(p_capability text) TO authenticated;
GRANT ALL ON FUNCTION public.member_company_ids_allowing(p_capability text) TO service_role;


--
-- Name: FUNCTION member_effective_permission(p_company_id uuid, p_user_id uuid, p_role text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.member_effective_permission(p_company_id uuid, p_user_id uuid, p_role text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.member_effective_permission(p_company_id uuid, p_user_id uuid, p_role text) TO morvane_api;


--
-- Name: FUNCTION member_feature_allowed(p_company_id uuid, p_capability text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.member_feature_allowed(p_company_id uuid, p_capability text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.member_feature_allowed(p_company_id uuid, p_capability text) TO authenticated;
GRANT ALL ON FUNCTION public.member_feature_allowed(p_company_id uuid, p_capability text) TO service_role;
GRANT ALL ON FUNCTION public.member_feature_allowed(p_company_id uuid, p_capability text) TO morvane_api;


--
-- Name: FUNCTION member_own_permission(p_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.member_own_permission(p_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.member_own_permission(p_company_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.member_own_permission(p_company_id uuid) TO authenticated;


--
-- Name: FUNCTION member_permission_write_allowed(p_company_id uuid, p_user_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.member_permission_write_allowed(p_company_id uuid, p_user_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.member_permission_write_allowed(p_company_id uuid, p_user_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.member_permission_write_allowed(p_company_id uuid, p_user_id uuid) TO service_role;
GRANT ALL ON FUNCTION public.member_permission_write_allowed(p_company_id uuid, p_user_id uuid) TO morvane_api;


--
-- Name: FUNCTION member_role_defaults(p_role text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.member_role_defaults(p_role text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.member_role_defaults(p_role text) TO authenticated;
GRANT ALL ON FUNCTION public.member_role_defaults(p_role text) TO service_role;
GRANT ALL ON FUNCTION public.member_role_defaults(p_role text) TO morvane_api;


--
-- Name: TABLE company_invitations; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT ON TABLE public.company_invitations TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.company_invitations TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.company_invitations TO morvane_api;


--
-- Name: FUNCTION my_pending_invitation(p_invitation_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.my_pending_invitation(p_invitation_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.my_pending_invitation(p_invitation_id uuid) TO morvane_api;


--
-- Name: FUNCTION native_capability_status(p_company_id uuid, p_capability text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.native_capability_status(p_company_id uuid, p_capability text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.native_capability_status(p_company_id uuid, p_capability text) TO authenticated;
GRANT ALL ON FUNCTION public.native_capability_status(p_company_id uuid, p_capability text) TO service_role;
GRANT ALL ON FUNCTION public.native_capability_status(p_company_id uuid, p_capability text) TO morvane_api;


--
-- Name: FUNCTION native_contract_check_archive(p_check_id uuid, p_document_id uuid, p_signed_by text, p_signature text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.native_contract_check_archive(p_check_id uuid, p_document_id uuid, p_signed_by text, p_signature text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.native_contract_check_archive(p_check_id uuid, p_document_id uuid, p_signed_by text, p_signature text) TO morvane_api;
GRANT ALL ON FUNCTION public.native_contract_check_archive(p_check_id uuid, p_document_id uuid, p_signed_by text, p_signature text) TO authenticated;


--
-- Name: FUNCTION native_contract_check_delete(p_check_id uuid, p_company_id uuid, p_customer_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.native_contract_check_delete(p_check_id uuid, p_company_id uuid, p_customer_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.native_contract_check_delete(p_check_id uuid, p_company_id uuid, p_customer_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.native_contract_check_delete(p_check_id uuid, p_company_id uuid, p_customer_id uuid) TO authenticated;


--
-- Name: FUNCTION network_ports_keep_owner(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.network_ports_keep_owner() FROM PUBLIC;
GRANT ALL ON FUNCTION public.network_ports_keep_owner() TO morvane_api;


--
-- Name: FUNCTION next_rental_contract_number(p_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.next_rental_contract_number(p_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.next_rental_contract_number(p_company_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.next_rental_contract_number(p_company_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.next_rental_contract_number(p_company_id uuid) TO service_role;


--
-- Name: FUNCTION notification_email_valid(p_email text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.notification_email_valid(p_email text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.notification_email_valid(p_email text) TO morvane_api;
GRANT ALL ON FUNCTION public.notification_email_valid(p_email text) TO authenticated;
GRANT ALL ON FUNCTION public.notification_email_valid(p_email text) TO service_role;


--
-- Name: FUNCTION notification_emails_valid(p_emails text[]); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.notification_emails_valid(p_emails text[]) FROM PUBLIC;
GRANT ALL ON FUNCTION public.notification_emails_valid(p_emails text[]) TO morvane_api;
GRANT ALL ON FUNCTION public.notification_emails_valid(p_emails text[]) TO authenticated;
GRANT ALL ON FUNCTION public.notification_emails_valid(p_emails text[]) TO service_role;


--
-- Name: FUNCTION operator_platform_log(p_event_type text, p_source text, p_message text, p_metadata jsonb); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.operator_platform_log(p_event_type text, p_source text, p_message text, p_metadata jsonb) FROM PUBLIC;
GRANT ALL ON FUNCTION public.operator_platform_log(p_event_type text, p_source text, p_message text, p_metadata jsonb) TO morvane_api;


--
-- Name: FUNCTION permission_allows_feature(p_permission jsonb, p_key text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.permission_allows_feature(p_permission jsonb, p_key text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.permission_allows_feature(p_permission jsonb, p_key text) TO authenticated;
GRANT ALL ON FUNCTION public.permission_allows_feature(p_permission jsonb, p_key text) TO service_role;
GRANT ALL ON FUNCTION public.permission_allows_feature(p_permission jsonb, p_key text) TO morvane_api;


--
-- Name: FUNCTION pgp_armor_headers(text, OUT key text, OUT value text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.pgp_armor_headers(text, OUT key text, OUT value text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.pgp_armor_headers(text, OUT key text, OUT value text) TO morvane_api;


--
-- Name: FUNCTION pgp_key_id(bytea); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.pgp_key_id(bytea) FROM PUBLIC;
GRANT ALL ON FUNCTION public.pgp_key_id(bytea) TO morvane_api;


--
-- Name: FUNCTION pgp_pub_decrypt(bytea, bytea); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.pgp_pub_decrypt(bytea, bytea) FROM PUBLIC;
GRANT ALL ON FUNCTION public.pgp_pub_decrypt(bytea, bytea) TO morvane_api;


--
-- Name: FUNCTION pgp_pub_decrypt(bytea, bytea, text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.pgp_pub_decrypt(bytea, bytea, text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.pgp_pub_decrypt(bytea, bytea, text) TO morvane_api;


--
-- Name: FUNCTION pgp_pub_decrypt(bytea, bytea, text, text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.pgp_pub_decrypt(bytea, bytea, text, text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.pgp_pub_decrypt(bytea, bytea, text, text) TO morvane_api;


--
-- Name: FUNCTION pgp_pub_decrypt_bytea(bytea, bytea); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.pgp_pub_decrypt_bytea(bytea, bytea) FROM PUBLIC;
GRANT ALL ON FUNCTION public.pgp_pub_decrypt_bytea(bytea, bytea) TO morvane_api;


--
-- Name: FUNCTION pgp_pub_decrypt_bytea(bytea, bytea, text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.pgp_pub_decrypt_bytea(bytea, bytea, text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.pgp_pub_decrypt_bytea(bytea, bytea, text) TO morvane_api;


--
-- Name: FUNCTION pgp_pub_decrypt_bytea(bytea, bytea, text, text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.pgp_pub_decrypt_bytea(bytea, bytea, text, text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.pgp_pub_decrypt_bytea(bytea, bytea, text, text) TO morvane_api;


--
-- Name: FUNCTION pgp_pub_encrypt(text, bytea); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.pgp_pub_encrypt(text, bytea) FROM PUBLIC;
GRANT ALL ON FUNCTION public.pgp_pub_encrypt(text, bytea) TO morvane_api;


--
-- Name: FUNCTION pgp_pub_encrypt(text, bytea, text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.pgp_pub_encrypt(text, bytea, text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.pgp_pub_encrypt(text, bytea, text) TO morvane_api;


--
-- Name: FUNCTION pgp_pub_encrypt_bytea(bytea, bytea); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.pgp_pub_encrypt_bytea(bytea, bytea) FROM PUBLIC;
GRANT ALL ON FUNCTION public.pgp_pub_encrypt_bytea(bytea, bytea) TO morvane_api;


--
-- Name: FUNCTION pgp_pub_encrypt_bytea(bytea, bytea, text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.pgp_pub_encrypt_bytea(bytea, bytea, text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.pgp_pub_encrypt_bytea(bytea, bytea, text) TO morvane_api;


--
-- Name: FUNCTION pgp_sym_decrypt(bytea, text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.pgp_sym_decrypt(bytea, text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.pgp_sym_decrypt(bytea, text) TO morvane_api;


--
-- Name: FUNCTION pgp_sym_decrypt(bytea, text, text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.pgp_sym_decrypt(bytea, text, text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.pgp_sym_decrypt(bytea, text, text) TO morvane_api;


--
-- Name: FUNCTION pgp_sym_decrypt_bytea(bytea, text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.pgp_sym_decrypt_bytea(bytea, text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.pgp_sym_decrypt_bytea(bytea, text) TO morvane_api;


--
-- Name: FUNCTION pgp_sym_decrypt_bytea(bytea, text, text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.pgp_sym_decrypt_bytea(bytea, text, text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.pgp_sym_decrypt_bytea(bytea, text, text) TO morvane_api;


--
-- Name: FUNCTION pgp_sym_encrypt(text, text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.pgp_sym_encrypt(text, text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.pgp_sym_encrypt(text, text) TO morvane_api;


--
-- Name: FUNCTION pgp_sym_encrypt(text, text, text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.pgp_sym_encrypt(text, text, text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.pgp_sym_encrypt(text, text, text) TO morvane_api;


--
-- Name: FUNCTION pgp_sym_encrypt_bytea(bytea, text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.pgp_sym_encrypt_bytea(bytea, text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.pgp_sym_encrypt_bytea(bytea, text) TO morvane_api;


--
-- Name: FUNCTION pgp_sym_encrypt_bytea(bytea, text, text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.pgp_sym_encrypt_bytea(bytea, text, text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.pgp_sym_encrypt_bytea(bytea, text, text) TO morvane_api;


--
-- Name: FUNCTION queue_company_activity(p_company_id uuid, p_user_ids uuid[], p_category text, p_entity_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.queue_company_activity(p_company_id uuid, p_user_ids uuid[], p_category text, p_entity_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.queue_company_activity(p_company_id uuid, p_user_ids uuid[], p_category text, p_entity_id uuid) TO morvane_api;


--
-- Name: FUNCTION refuse_company_invitation(p_invitation_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.refuse_company_invitation(p_invitation_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.refuse_company_invitation(p_invitation_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.refuse_company_invitation(p_invitation_id uuid) TO authenticated;


--
-- Name: FUNCTION remove_company_member(p_company_id uuid, p_user_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.remove_company_member(p_company_id uuid, p_user_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.remove_company_member(p_company_id uuid, p_user_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.remove_company_member(p_company_id uuid, p_user_id uuid) TO service_role;
GRANT ALL ON FUNCTION public.remove_company_member(p_company_id uuid, p_user_id uuid) TO morvane_api;


--
-- Name: FUNCTION rental_contract_document_valid(p_company_id uuid, p_document_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.rental_contract_document_valid(p_company_id uuid, p_document_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.rental_contract_document_valid(p_company_id uuid, p_document_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.rental_contract_document_valid(p_company_id uuid, p_document_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.rental_contract_document_valid(p_company_id uuid, p_document_id uuid) TO service_role;


--
-- Name: FUNCTION rental_contracts_guard(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.rental_contracts_guard() FROM PUBLIC;
GRANT ALL ON FUNCTION public.rental_contracts_guard() TO morvane_api;


--
-- Name: FUNCTION rental_contracts_rules(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.rental_contracts_rules() FROM PUBLIC;
GRANT ALL ON FUNCTION public.rental_contracts_rules() TO morvane_api;


--
-- Name: FUNCTION require_active_company_member(p_company_id uuid, p_user_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.require_active_company_member(p_company_id uuid, p_user_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.require_active_company_member(p_company_id uuid, p_user_id uuid) TO service_role;
GRANT ALL ON FUNCTION public.require_active_company_member(p_company_id uuid, p_user_id uuid) TO morvane_api;


--
-- Name: FUNCTION require_company_administrator(p_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.require_company_administrator(p_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.require_company_administrator(p_company_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.require_company_administrator(p_company_id uuid) TO service_role;
GRANT ALL ON FUNCTION public.require_company_administrator(p_company_id uuid) TO morvane_api;


--
-- Name: FUNCTION require_platform_developer(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.require_platform_developer() FROM PUBLIC;
GRANT ALL ON FUNCTION public.require_platform_developer() TO morvane_api;


--
-- Name: FUNCTION reset_empty_vault_for_owner(p_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.reset_empty_vault_for_owner(p_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.reset_empty_vault_for_owner(p_company_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.reset_empty_vault_for_owner(p_company_id uuid) TO authenticated;


--
-- Name: FUNCTION rotate_vault_company_key(p_company_id uuid, p_revoked_device_id uuid, p_expected_old_version integer, p_new_version integer, p_entries jsonb, p_envelopes jsonb); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.rotate_vault_company_key(p_company_id uuid, p_revoked_device_id uuid, p_expected_old_version integer, p_new_version integer, p_entries jsonb, p_envelopes jsonb) FROM PUBLIC;
GRANT ALL ON FUNCTION public.rotate_vault_company_key(p_company_id uuid, p_revoked_device_id uuid, p_expected_old_version integer, p_new_version integer, p_entries jsonb, p_envelopes jsonb) TO morvane_api;
GRANT ALL ON FUNCTION public.rotate_vault_company_key(p_company_id uuid, p_revoked_device_id uuid, p_expected_old_version integer, p_new_version integer, p_entries jsonb, p_envelopes jsonb) TO authenticated;


--
-- Name: FUNCTION safe2_command(action text, input jsonb); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.safe2_command(action text, input jsonb) FROM PUBLIC;
GRANT ALL ON FUNCTION public.safe2_command(action text, input jsonb) TO morvane_api;
GRANT ALL ON FUNCTION public.safe2_command(action text, input jsonb) TO authenticated;


--
-- Name: FUNCTION safe_access_of(p_company_id uuid, p_space_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.safe_access_of(p_company_id uuid, p_space_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.safe_access_of(p_company_id uuid, p_space_id uuid) TO morvane_api;


--
-- Name: FUNCTION safe_base64(p_value jsonb, p_bytes integer); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.safe_base64(p_value jsonb, p_bytes integer) FROM PUBLIC;
GRANT ALL ON FUNCTION public.safe_base64(p_value jsonb, p_bytes integer) TO morvane_api;


--
-- Name: FUNCTION safe_command(action text, input jsonb); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.safe_command(action text, input jsonb) FROM PUBLIC;
GRANT ALL ON FUNCTION public.safe_command(action text, input jsonb) TO morvane_api;
GRANT ALL ON FUNCTION public.safe_command(action text, input jsonb) TO authenticated;


--
-- Name: FUNCTION safe_company_mode(p_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.safe_company_mode(p_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.safe_company_mode(p_company_id uuid) TO morvane_api;


--
-- Name: FUNCTION safe_not_linked(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.safe_not_linked() FROM PUBLIC;
GRANT ALL ON FUNCTION public.safe_not_linked() TO morvane_api;


--
-- Name: FUNCTION safe_payload_valid(p_payload jsonb, p_key_version integer); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.safe_payload_valid(p_payload jsonb, p_key_version integer) FROM PUBLIC;
GRANT ALL ON FUNCTION public.safe_payload_valid(p_payload jsonb, p_key_version integer) TO morvane_api;


--
-- Name: FUNCTION safe_refuse(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.safe_refuse() FROM PUBLIC;
GRANT ALL ON FUNCTION public.safe_refuse() TO morvane_api;


--
-- Name: FUNCTION safe_run(p_mode text, p_action text, p_input jsonb); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.safe_run(p_mode text, p_action text, p_input jsonb) FROM PUBLIC;
GRANT ALL ON FUNCTION public.safe_run(p_mode text, p_action text, p_input jsonb) TO morvane_api;


--
-- Name: FUNCTION safe_user_in_company(p_company_id uuid, p_user_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.safe_user_in_company(p_company_id uuid, p_user_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.safe_user_in_company(p_company_id uuid, p_user_id uuid) TO morvane_api;


--
-- Name: FUNCTION safe_uuid(p_input jsonb, p_key text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.safe_uuid(p_input jsonb, p_key text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.safe_uuid(p_input jsonb, p_key text) TO morvane_api;


--
-- Name: FUNCTION save_alarm_zone(p_zone_id uuid, p_company_id uuid, p_device_id uuid, p_zone_number integer, p_name text, p_zone_type text, p_notes text, p_area_ids uuid[]); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.save_alarm_zone(p_zone_id uuid, p_company_id uuid, p_device_id uuid, p_zone_number integer, p_name text, p_zone_type text, p_notes text, p_area_ids uuid[]) FROM PUBLIC;
GRANT ALL ON FUNCTION public.save_alarm_zone(p_zone_id uuid, p_company_id uuid, p_device_id uuid, p_zone_number integer, p_name text, p_zone_type text, p_notes text, p_area_ids uuid[]) TO morvane_api;
GRANT ALL ON FUNCTION public.save_alarm_zone(p_zone_id uuid, p_company_id uuid, p_device_id uuid, p_zone_number integer, p_name text, p_zone_type text, p_notes text, p_area_ids uuid[]) TO authenticated;
GRANT ALL ON FUNCTION public.save_alarm_zone(p_zone_id uuid, p_company_id uuid, p_device_id uuid, p_zone_number integer, p_name text, p_zone_type text, p_notes text, p_area_ids uuid[]) TO service_role;


--
-- Name: FUNCTION self_ticket_follow_intervention(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.self_ticket_follow_intervention() FROM PUBLIC;
GRANT ALL ON FUNCTION public.self_ticket_follow_intervention() TO morvane_api;


--
-- Name: TABLE self_tickets; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.self_tickets TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.self_tickets TO morvane_api;


--
-- Name: FUNCTION self_ticket_json(t public.self_tickets); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.self_ticket_json(t public.self_tickets) FROM PUBLIC;
GRANT ALL ON FUNCTION public.self_ticket_json(t public.self_tickets) TO morvane_api;


--
-- Name: FUNCTION self_ticket_set_status(p_ticket_id uuid, p_status text, p_assigned uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.self_ticket_set_status(p_ticket_id uuid, p_status text, p_assigned uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.self_ticket_set_status(p_ticket_id uuid, p_status text, p_assigned uuid) TO morvane_api;


--
-- Name: FUNCTION self_ticketing(action text, input jsonb); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.self_ticketing(action text, input jsonb) FROM PUBLIC;
GRANT ALL ON FUNCTION public.self_ticketing(action text, input jsonb) TO morvane_api;
GRANT ALL ON FUNCTION public.self_ticketing(action text, input jsonb) TO authenticated;


--
-- Name: FUNCTION self_ticketing_contact_account(p_company_id uuid, p_customer_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.self_ticketing_contact_account(p_company_id uuid, p_customer_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.self_ticketing_contact_account(p_company_id uuid, p_customer_id uuid) TO morvane_api;


--
-- Name: FUNCTION self_ticketing_contract_active(p_customer_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.self_ticketing_contract_active(p_customer_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.self_ticketing_contract_active(p_customer_id uuid) TO morvane_api;


--
-- Name: FUNCTION self_ticketing_convert(p_ticket_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.self_ticketing_convert(p_ticket_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.self_ticketing_convert(p_ticket_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.self_ticketing_convert(p_ticket_id uuid) TO authenticated;


--
-- Name: TABLE customers; Type: ACL; Schema: public; Owner: postgres
--

GRANT INSERT,DELETE,UPDATE ON TABLE public.customers TO authenticated;
GRANT ALL ON TABLE public.customers TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.customers TO morvane_api;


--
-- Name: COLUMN customers.id; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT(id) ON TABLE public.customers TO authenticated;


--
-- Name: COLUMN customers.company_id; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT(company_id) ON TABLE public.customers TO authenticated;


--
-- Name: COLUMN customers.customer_type; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT(customer_type) ON TABLE public.customers TO authenticated;


--
-- Name: COLUMN customers.first_name; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT(first_name) ON TABLE public.customers TO authenticated;


--
-- Name: COLUMN customers.last_name; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT(last_name) ON TABLE public.customers TO authenticated;


--
-- Name: COLUMN customers.company_name; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT(company_name) ON TABLE public.customers TO authenticated;


--
-- Name: COLUMN customers.tax_code; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT(tax_code) ON TABLE public.customers TO authenticated;


--
-- Name: COLUMN customers.vat_number; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT(vat_number) ON TABLE public.customers TO authenticated;


--
-- Name: COLUMN customers.email; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT(email) ON TABLE public.customers TO authenticated;


--
-- Name: COLUMN customers.phone; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT(phone) ON TABLE public.customers TO authenticated;


--
-- Name: COLUMN customers.mobile; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT(mobile) ON TABLE public.customers TO authenticated;


--
-- Name: COLUMN customers.address; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT(address) ON TABLE public.customers TO authenticated;


--
-- Name: COLUMN customers.city; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT(city) ON TABLE public.customers TO authenticated;


--
-- Name: COLUMN customers.province; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT(province) ON TABLE public.customers TO authenticated;


--
-- Name: COLUMN customers.postal_code; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT(postal_code) ON TABLE public.customers TO authenticated;


--
-- Name: COLUMN customers.country; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT(country) ON TABLE public.customers TO authenticated;


--
-- Name: COLUMN customers.has_assistance_contract; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT(has_assistance_contract) ON TABLE public.customers TO authenticated;


--
-- Name: COLUMN customers.assistance_contract_type; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT(assistance_contract_type) ON TABLE public.customers TO authenticated;


--
-- Name: COLUMN customers.assistance_contract_start_date; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT(assistance_contract_start_date) ON TABLE public.customers TO authenticated;


--
-- Name: COLUMN customers.assistance_contract_annual_fee; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT(assistance_contract_annual_fee) ON TABLE public.customers TO authenticated;


--
-- Name: COLUMN customers.notes; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT(notes) ON TABLE public.customers TO authenticated;


--
-- Name: COLUMN customers.has_data_sim; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT(has_data_sim) ON TABLE public.customers TO authenticated;


--
-- Name: COLUMN customers.data_sim_phone; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT(data_sim_phone) ON TABLE public.customers TO authenticated;


--
-- Name: COLUMN customers.data_sim_serial; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT(data_sim_serial) ON TABLE public.customers TO authenticated;


--
-- Name: COLUMN customers.active; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT(active) ON TABLE public.customers TO authenticated;


--
-- Name: COLUMN customers.created_by; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT(created_by) ON TABLE public.customers TO authenticated;


--
-- Name: COLUMN customers.created_at; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT(created_at) ON TABLE public.customers TO authenticated;


--
-- Name: COLUMN customers.updated_at; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT(updated_at) ON TABLE public.customers TO authenticated;


--
-- Name: FUNCTION self_ticketing_customer_name(c public.customers); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.self_ticketing_customer_name(c public.customers) FROM PUBLIC;
GRANT ALL ON FUNCTION public.self_ticketing_customer_name(c public.customers) TO morvane_api;


--
-- Name: FUNCTION self_ticketing_message_access(p_ticket_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.self_ticketing_message_access(p_ticket_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.self_ticketing_message_access(p_ticket_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.self_ticketing_message_access(p_ticket_id uuid) TO authenticated;


--
-- Name: FUNCTION self_ticketing_require_accounts(p_company_id uuid, p_customer_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.self_ticketing_require_accounts(p_company_id uuid, p_customer_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.self_ticketing_require_accounts(p_company_id uuid, p_customer_id uuid) TO morvane_api;


--
-- Name: FUNCTION self_ticketing_reserve_invitation(p_company_id uuid, p_customer_id uuid, p_email text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.self_ticketing_reserve_invitation(p_company_id uuid, p_customer_id uuid, p_email text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.self_ticketing_reserve_invitation(p_company_id uuid, p_customer_id uuid, p_email text) TO morvane_api;


--
-- Name: FUNCTION self_ticketing_uuid(p_input jsonb, p_key text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.self_ticketing_uuid(p_input jsonb, p_key text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.self_ticketing_uuid(p_input jsonb, p_key text) TO morvane_api;


--
-- Name: FUNCTION server_audit(p_company_id uuid, p_event text, p_entity text, p_entity_id text, p_metadata jsonb); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.server_audit(p_company_id uuid, p_event text, p_entity text, p_entity_id text, p_metadata jsonb) FROM PUBLIC;
GRANT ALL ON FUNCTION public.server_audit(p_company_id uuid, p_event text, p_entity text, p_entity_id text, p_metadata jsonb) TO morvane_api;


--
-- Name: FUNCTION server_nodes_operator_logged(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.server_nodes_operator_logged() FROM PUBLIC;
GRANT ALL ON FUNCTION public.server_nodes_operator_logged() TO morvane_api;


--
-- Name: FUNCTION server_nodes_release_destination(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.server_nodes_release_destination() FROM PUBLIC;
GRANT ALL ON FUNCTION public.server_nodes_release_destination() TO morvane_api;


--
-- Name: FUNCTION server_require_administrator(p_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.server_require_administrator(p_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.server_require_administrator(p_company_id uuid) TO morvane_api;


--
-- Name: FUNCTION session_device_approved(p_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.session_device_approved(p_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.session_device_approved(p_company_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.session_device_approved(p_company_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.session_device_approved(p_company_id uuid) TO service_role;


--
-- Name: FUNCTION site_in_company(p_site_id uuid, p_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.site_in_company(p_site_id uuid, p_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.site_in_company(p_site_id uuid, p_company_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.site_in_company(p_site_id uuid, p_company_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.site_in_company(p_site_id uuid, p_company_id uuid) TO service_role;


--
-- Name: FUNCTION site_survey_editable(p_site_survey_id uuid, p_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.site_survey_editable(p_site_survey_id uuid, p_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.site_survey_editable(p_site_survey_id uuid, p_company_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.site_survey_editable(p_site_survey_id uuid, p_company_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.site_survey_editable(p_site_survey_id uuid, p_company_id uuid) TO service_role;


--
-- Name: FUNCTION site_survey_estimate_requests_guard(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.site_survey_estimate_requests_guard() FROM PUBLIC;
GRANT ALL ON FUNCTION public.site_survey_estimate_requests_guard() TO morvane_api;


--
-- Name: FUNCTION site_survey_in_company(p_site_survey_id uuid, p_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.site_survey_in_company(p_site_survey_id uuid, p_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.site_survey_in_company(p_site_survey_id uuid, p_company_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.site_survey_in_company(p_site_survey_id uuid, p_company_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.site_survey_in_company(p_site_survey_id uuid, p_company_id uuid) TO service_role;


--
-- Name: FUNCTION site_survey_link_valid(p_site_survey_id uuid, p_company_id uuid, p_customer_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.site_survey_link_valid(p_site_survey_id uuid, p_company_id uuid, p_customer_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.site_survey_link_valid(p_site_survey_id uuid, p_company_id uuid, p_customer_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.site_survey_link_valid(p_site_survey_id uuid, p_company_id uuid, p_customer_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.site_survey_link_valid(p_site_survey_id uuid, p_company_id uuid, p_customer_id uuid) TO service_role;


--
-- Name: FUNCTION site_surveys_guard(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.site_surveys_guard() FROM PUBLIC;
GRANT ALL ON FUNCTION public.site_surveys_guard() TO morvane_api;


--
-- Name: FUNCTION site_surveys_rules(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.site_surveys_rules() FROM PUBLIC;
GRANT ALL ON FUNCTION public.site_surveys_rules() TO morvane_api;


--
-- Name: FUNCTION statistics_survey_counts(p_company_id uuid, p_time_zone text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.statistics_survey_counts(p_company_id uuid, p_time_zone text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.statistics_survey_counts(p_company_id uuid, p_time_zone text) TO morvane_api;
GRANT ALL ON FUNCTION public.statistics_survey_counts(p_company_id uuid, p_time_zone text) TO authenticated;


--
-- Name: FUNCTION support_audit(p_company_id uuid, p_event_type text, p_request_id uuid, p_label text, p_metadata jsonb); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.support_audit(p_company_id uuid, p_event_type text, p_request_id uuid, p_label text, p_metadata jsonb) FROM PUBLIC;
GRANT ALL ON FUNCTION public.support_audit(p_company_id uuid, p_event_type text, p_request_id uuid, p_label text, p_metadata jsonb) TO morvane_api;


--
-- Name: FUNCTION support_platform_log(p_event_type text, p_message text, p_request_id uuid, p_metadata jsonb); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.support_platform_log(p_event_type text, p_message text, p_request_id uuid, p_metadata jsonb) FROM PUBLIC;
GRANT ALL ON FUNCTION public.support_platform_log(p_event_type text, p_message text, p_request_id uuid, p_metadata jsonb) TO morvane_api;


--
-- Name: TABLE support_requests; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.support_requests TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.support_requests TO morvane_api;


--
-- Name: FUNCTION support_request_json(p_request public.support_requests); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.support_request_json(p_request public.support_requests) FROM PUBLIC;
GRANT ALL ON FUNCTION public.support_request_json(p_request public.support_requests) TO morvane_api;


--
-- Name: FUNCTION support_request_lapsed(p_request public.support_requests); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.support_request_lapsed(p_request public.support_requests) FROM PUBLIC;
GRANT ALL ON FUNCTION public.support_request_lapsed(p_request public.support_requests) TO morvane_api;


--
-- Name: FUNCTION support_request_readable(p_request_id uuid, p_scope text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.support_request_readable(p_request_id uuid, p_scope text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.support_request_readable(p_request_id uuid, p_scope text) TO morvane_api;


--
-- Name: FUNCTION support_requests_listed(p_company_id uuid, p_limit integer); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.support_requests_listed(p_company_id uuid, p_limit integer) FROM PUBLIC;
GRANT ALL ON FUNCTION public.support_requests_listed(p_company_id uuid, p_limit integer) TO morvane_api;


--
-- Name: FUNCTION system_in_company(p_system_id uuid, p_customer_id uuid, p_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.system_in_company(p_system_id uuid, p_customer_id uuid, p_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.system_in_company(p_system_id uuid, p_customer_id uuid, p_company_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.system_in_company(p_system_id uuid, p_customer_id uuid, p_company_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.system_in_company(p_system_id uuid, p_customer_id uuid, p_company_id uuid) TO service_role;


--
-- Name: FUNCTION systems_keep_owner(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.systems_keep_owner() FROM PUBLIC;
GRANT ALL ON FUNCTION public.systems_keep_owner() TO morvane_api;


--
-- Name: FUNCTION systems_move_devices(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.systems_move_devices() FROM PUBLIC;
GRANT ALL ON FUNCTION public.systems_move_devices() TO morvane_api;


--
-- Name: FUNCTION systems_move_vault_entries(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.systems_move_vault_entries() FROM PUBLIC;
GRANT ALL ON FUNCTION public.systems_move_vault_entries() TO morvane_api;


--
-- Name: FUNCTION systems_set_author(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.systems_set_author() FROM PUBLIC;
GRANT ALL ON FUNCTION public.systems_set_author() TO morvane_api;


--
-- Name: FUNCTION tenant_create_support_request(p_company_id uuid, p_reason text, p_scopes text[], p_duration_minutes integer); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.tenant_create_support_request(p_company_id uuid, p_reason text, p_scopes text[], p_duration_minutes integer) FROM PUBLIC;
GRANT ALL ON FUNCTION public.tenant_create_support_request(p_company_id uuid, p_reason text, p_scopes text[], p_duration_minutes integer) TO morvane_api;
GRANT ALL ON FUNCTION public.tenant_create_support_request(p_company_id uuid, p_reason text, p_scopes text[], p_duration_minutes integer) TO authenticated;


--
-- Name: FUNCTION tenant_revoke_support_access(p_request_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.tenant_revoke_support_access(p_request_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.tenant_revoke_support_access(p_request_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.tenant_revoke_support_access(p_request_id uuid) TO authenticated;


--
-- Name: FUNCTION tenant_support_requests(p_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.tenant_support_requests(p_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.tenant_support_requests(p_company_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.tenant_support_requests(p_company_id uuid) TO authenticated;


--
-- Name: FUNCTION text_is_blank(p_text text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.text_is_blank(p_text text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.text_is_blank(p_text text) TO morvane_api;
GRANT ALL ON FUNCTION public.text_is_blank(p_text text) TO authenticated;
GRANT ALL ON FUNCTION public.text_is_blank(p_text text) TO service_role;


--
-- Name: FUNCTION touch_updated_at(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.touch_updated_at() FROM PUBLIC;
GRANT ALL ON FUNCTION public.touch_updated_at() TO morvane_api;


--
-- Name: FUNCTION update_company_member_profile(p_company_id uuid, p_user_id uuid, p_first_name text, p_last_name text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.update_company_member_profile(p_company_id uuid, p_user_id uuid, p_first_name text, p_last_name text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.update_company_member_profile(p_company_id uuid, p_user_id uuid, p_first_name text, p_last_name text) TO authenticated;
GRANT ALL ON FUNCTION public.update_company_member_profile(p_company_id uuid, p_user_id uuid, p_first_name text, p_last_name text) TO service_role;
GRANT ALL ON FUNCTION public.update_company_member_profile(p_company_id uuid, p_user_id uuid, p_first_name text, p_last_name text) TO morvane_api;


--
-- Name: FUNCTION update_company_member_technician_flag(p_company_id uuid, p_user_id uuid, p_is_technician boolean); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.update_company_member_technician_flag(p_company_id uuid, p_user_id uuid, p_is_technician boolean) FROM PUBLIC;
GRANT ALL ON FUNCTION public.update_company_member_technician_flag(p_company_id uuid, p_user_id uuid, p_is_technician boolean) TO authenticated;
GRANT ALL ON FUNCTION public.update_company_member_technician_flag(p_company_id uuid, p_user_id uuid, p_is_technician boolean) TO service_role;
GRANT ALL ON FUNCTION public.update_company_member_technician_flag(p_company_id uuid, p_user_id uuid, p_is_technician boolean) TO morvane_api;


--
-- Name: FUNCTION update_customer_with_rental(p_company_id uuid, p_customer_id uuid, p_customer jsonb, p_has_rental boolean, p_data_sim jsonb, p_contract_year integer); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.update_customer_with_rental(p_company_id uuid, p_customer_id uuid, p_customer jsonb, p_has_rental boolean, p_data_sim jsonb, p_contract_year integer) FROM PUBLIC;
GRANT ALL ON FUNCTION public.update_customer_with_rental(p_company_id uuid, p_customer_id uuid, p_customer jsonb, p_has_rental boolean, p_data_sim jsonb, p_contract_year integer) TO morvane_api;
GRANT ALL ON FUNCTION public.update_customer_with_rental(p_company_id uuid, p_customer_id uuid, p_customer jsonb, p_has_rental boolean, p_data_sim jsonb, p_contract_year integer) TO authenticated;


--
-- Name: FUNCTION user_active_in_company(p_user_id uuid, p_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.user_active_in_company(p_user_id uuid, p_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.user_active_in_company(p_user_id uuid, p_company_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.user_active_in_company(p_user_id uuid, p_company_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.user_active_in_company(p_user_id uuid, p_company_id uuid) TO service_role;


--
-- Name: FUNCTION user_presence_stamp(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.user_presence_stamp() FROM PUBLIC;
GRANT ALL ON FUNCTION public.user_presence_stamp() TO morvane_api;


--
-- Name: FUNCTION vault_access_level(p_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.vault_access_level(p_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.vault_access_level(p_company_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.vault_access_level(p_company_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.vault_access_level(p_company_id uuid) TO service_role;


--
-- Name: FUNCTION vault_caller_holds_key(p_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.vault_caller_holds_key(p_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.vault_caller_holds_key(p_company_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.vault_caller_holds_key(p_company_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.vault_caller_holds_key(p_company_id uuid) TO service_role;


--
-- Name: FUNCTION vault_device_is_own(p_device_id uuid, p_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.vault_device_is_own(p_device_id uuid, p_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.vault_device_is_own(p_device_id uuid, p_company_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.vault_device_is_own(p_device_id uuid, p_company_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.vault_device_is_own(p_device_id uuid, p_company_id uuid) TO service_role;


--
-- Name: FUNCTION vault_device_request_push(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.vault_device_request_push() FROM PUBLIC;
GRANT ALL ON FUNCTION public.vault_device_request_push() TO morvane_api;


--
-- Name: FUNCTION vault_devices_guard(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.vault_devices_guard() FROM PUBLIC;
GRANT ALL ON FUNCTION public.vault_devices_guard() TO morvane_api;


--
-- Name: FUNCTION vault_entries_guard(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.vault_entries_guard() FROM PUBLIC;
GRANT ALL ON FUNCTION public.vault_entries_guard() TO morvane_api;


--
-- Name: FUNCTION vault_envelope_write_allowed(p_company_id uuid, p_device_id uuid, p_key_version integer); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.vault_envelope_write_allowed(p_company_id uuid, p_device_id uuid, p_key_version integer) FROM PUBLIC;
GRANT ALL ON FUNCTION public.vault_envelope_write_allowed(p_company_id uuid, p_device_id uuid, p_key_version integer) TO morvane_api;
GRANT ALL ON FUNCTION public.vault_envelope_write_allowed(p_company_id uuid, p_device_id uuid, p_key_version integer) TO authenticated;
GRANT ALL ON FUNCTION public.vault_envelope_write_allowed(p_company_id uuid, p_device_id uuid, p_key_version integer) TO service_role;


--
-- Name: FUNCTION vault_initialised(p_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.vault_initialised(p_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.vault_initialised(p_company_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.vault_initialised(p_company_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.vault_initialised(p_company_id uuid) TO service_role;


--
-- Name: FUNCTION vault_key_envelopes_guard(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.vault_key_envelopes_guard() FROM PUBLIC;
GRANT ALL ON FUNCTION public.vault_key_envelopes_guard() TO morvane_api;


--
-- Name: FUNCTION vault_key_state_guard(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.vault_key_state_guard() FROM PUBLIC;
GRANT ALL ON FUNCTION public.vault_key_state_guard() TO morvane_api;


--
-- Name: FUNCTION vault_key_version_of(p_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.vault_key_version_of(p_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.vault_key_version_of(p_company_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.vault_key_version_of(p_company_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.vault_key_version_of(p_company_id uuid) TO service_role;


--
-- Name: FUNCTION vault_level_allows(p_company_id uuid, p_level text); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.vault_level_allows(p_company_id uuid, p_level text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.vault_level_allows(p_company_id uuid, p_level text) TO morvane_api;
GRANT ALL ON FUNCTION public.vault_level_allows(p_company_id uuid, p_level text) TO authenticated;
GRANT ALL ON FUNCTION public.vault_level_allows(p_company_id uuid, p_level text) TO service_role;


--
-- Name: FUNCTION vault_lock_key_state(p_company_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.vault_lock_key_state(p_company_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.vault_lock_key_state(p_company_id uuid) TO morvane_api;


--
-- Name: FUNCTION work_order_link_valid(p_work_order_id uuid, p_company_id uuid, p_customer_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.work_order_link_valid(p_work_order_id uuid, p_company_id uuid, p_customer_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.work_order_link_valid(p_work_order_id uuid, p_company_id uuid, p_customer_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.work_order_link_valid(p_work_order_id uuid, p_company_id uuid, p_customer_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.work_order_link_valid(p_work_order_id uuid, p_company_id uuid, p_customer_id uuid) TO service_role;


--
-- Name: FUNCTION work_order_quote_valid(p_work_order_id uuid, p_company_id uuid, p_document_id uuid); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.work_order_quote_valid(p_work_order_id uuid, p_company_id uuid, p_document_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.work_order_quote_valid(p_work_order_id uuid, p_company_id uuid, p_document_id uuid) TO morvane_api;
GRANT ALL ON FUNCTION public.work_order_quote_valid(p_work_order_id uuid, p_company_id uuid, p_document_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.work_order_quote_valid(p_work_order_id uuid, p_company_id uuid, p_document_id uuid) TO service_role;


--
-- Name: FUNCTION work_orders_guard(); Type: ACL; Schema: public; Owner: postgres
--

REVOKE ALL ON FUNCTION public.work_orders_guard() FROM PUBLIC;
GRANT ALL ON FUNCTION public.work_orders_guard() TO morvane_api;


--
-- Name: FUNCTION chat_message_push(); Type: ACL; Schema: relay; Owner: postgres
--

REVOKE ALL ON FUNCTION relay.chat_message_push() FROM PUBLIC;
GRANT ALL ON FUNCTION relay.chat_message_push() TO morvane_api;


--
-- Name: FUNCTION chat_room_message_push(); Type: ACL; Schema: relay; Owner: postgres
--

REVOKE ALL ON FUNCTION relay.chat_room_message_push() FROM PUBLIC;
GRANT ALL ON FUNCTION relay.chat_room_message_push() TO morvane_api;


--
-- Name: FUNCTION enqueue_push(p_company_id uuid, p_user_ids uuid[], p_category text, p_data jsonb); Type: ACL; Schema: relay; Owner: postgres
--

REVOKE ALL ON FUNCTION relay.enqueue_push(p_company_id uuid, p_user_ids uuid[], p_category text, p_data jsonb) FROM PUBLIC;
GRANT ALL ON FUNCTION relay.enqueue_push(p_company_id uuid, p_user_ids uuid[], p_category text, p_data jsonb) TO morvane_api;


--
-- Name: FUNCTION extension(name text); Type: ACL; Schema: storage; Owner: postgres
--

GRANT ALL ON FUNCTION storage.extension(name text) TO anon;
GRANT ALL ON FUNCTION storage.extension(name text) TO authenticated;
GRANT ALL ON FUNCTION storage.extension(name text) TO service_role;
GRANT ALL ON FUNCTION storage.extension(name text) TO morvane_api;


--
-- Name: FUNCTION filename(name text); Type: ACL; Schema: storage; Owner: postgres
--

GRANT ALL ON FUNCTION storage.filename(name text) TO anon;
GRANT ALL ON FUNCTION storage.filename(name text) TO authenticated;
GRANT ALL ON FUNCTION storage.filename(name text) TO service_role;
GRANT ALL ON FUNCTION storage.filename(name text) TO morvane_api;


--
-- Name: FUNCTION foldername(name text); Type: ACL; Schema: storage; Owner: postgres
--

GRANT ALL ON FUNCTION storage.foldername(name text) TO anon;
GRANT ALL ON FUNCTION storage.foldername(name text) TO authenticated;
GRANT ALL ON FUNCTION storage.foldername(name text) TO service_role;
GRANT ALL ON FUNCTION storage.foldername(name text) TO morvane_api;


--
-- Name: TABLE flow_state; Type: ACL; Schema: auth; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE auth.flow_state TO morvane_api;


--
-- Name: TABLE one_time_tokens; Type: ACL; Schema: auth; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE auth.one_time_tokens TO morvane_api;


--
-- Name: TABLE passkeys; Type: ACL; Schema: auth; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE auth.passkeys TO morvane_api;


--
-- Name: TABLE refresh_tokens; Type: ACL; Schema: auth; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE auth.refresh_tokens TO morvane_api;


--
-- Name: SEQUENCE refresh_tokens_id_seq; Type: ACL; Schema: auth; Owner: postgres
--

GRANT ALL ON SEQUENCE auth.refresh_tokens_id_seq TO morvane_api;


--
-- Name: TABLE sessions; Type: ACL; Schema: auth; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE auth.sessions TO morvane_api;


--
-- Name: TABLE webauthn_challenges; Type: ACL; Schema: auth; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE auth.webauthn_challenges TO morvane_api;


--
-- Name: TABLE hardware_catalogue; Type: ACL; Schema: local; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE local.hardware_catalogue TO morvane_api;


--
-- Name: TABLE outbox; Type: ACL; Schema: local; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE local.outbox TO morvane_api;


--
-- Name: SEQUENCE outbox_id_seq; Type: ACL; Schema: local; Owner: postgres
--

GRANT ALL ON SEQUENCE local.outbox_id_seq TO morvane_api;


--
-- Name: TABLE schema_migrations; Type: ACL; Schema: local; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE local.schema_migrations TO morvane_api;


--
-- Name: TABLE activities; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.activities TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.activities TO morvane_api;
GRANT SELECT,INSERT ON TABLE public.activities TO authenticated;


--
-- Name: TABLE alarm_areas; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.alarm_areas TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.alarm_areas TO morvane_api;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.alarm_areas TO authenticated;


--
-- Name: TABLE alarm_zone_areas; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.alarm_zone_areas TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.alarm_zone_areas TO morvane_api;
GRANT SELECT,INSERT,DELETE ON TABLE public.alarm_zone_areas TO authenticated;


--
-- Name: SEQUENCE alarm_zone_areas_position_seq; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT,USAGE ON SEQUENCE public.alarm_zone_areas_position_seq TO authenticated;
GRANT SELECT,USAGE ON SEQUENCE public.alarm_zone_areas_position_seq TO service_role;
GRANT ALL ON SEQUENCE public.alarm_zone_areas_position_seq TO morvane_api;


--
-- Name: TABLE alarm_zones; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.alarm_zones TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.alarm_zones TO morvane_api;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.alarm_zones TO authenticated;


--
-- Name: TABLE app_device_sessions; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.app_device_sessions TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.app_device_sessions TO morvane_api;


--
-- Name: TABLE app_releases; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.app_releases TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.app_releases TO morvane_api;
GRANT SELECT,INSERT ON TABLE public.app_releases TO authenticated;


--
-- Name: COLUMN app_releases.active; Type: ACL; Schema: public; Owner: postgres
--

GRANT UPDATE(active) ON TABLE public.app_releases TO authenticated;


--
-- Name: TABLE audit_event_rules; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.audit_event_rules TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.audit_event_rules TO morvane_api;


--
-- Name: TABLE audit_events; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT,INSERT ON TABLE public.audit_events TO authenticated;
GRANT SELECT,INSERT ON TABLE public.audit_events TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.audit_events TO morvane_api;


--
-- Name: TABLE calendar_conflicts; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.calendar_conflicts TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.calendar_conflicts TO morvane_api;
GRANT SELECT ON TABLE public.calendar_conflicts TO authenticated;


--
-- Name: TABLE calendar_connection_secrets; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.calendar_connection_secrets TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.calendar_connection_secrets TO morvane_api;


--
-- Name: TABLE calendar_connections; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.calendar_connections TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.calendar_connections TO morvane_api;
GRANT SELECT ON TABLE public.calendar_connections TO authenticated;


--
-- Name: TABLE calendar_entries; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.calendar_entries TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.calendar_entries TO morvane_api;
GRANT SELECT ON TABLE public.calendar_entries TO authenticated;


--
-- Name: TABLE calendar_entry_failures; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.calendar_entry_failures TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.calendar_entry_failures TO morvane_api;


--
-- Name: TABLE calendar_entry_links; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.calendar_entry_links TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.calendar_entry_links TO morvane_api;


--
-- Name: TABLE calendar_oauth_requests; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.calendar_oauth_requests TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.calendar_oauth_requests TO morvane_api;


--
-- Name: TABLE companies; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.companies TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.companies TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.companies TO morvane_api;


--
-- Name: TABLE company_architecture_entitlements; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.company_architecture_entitlements TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.company_architecture_entitlements TO morvane_api;
GRANT SELECT ON TABLE public.company_architecture_entitlements TO authenticated;


--
-- Name: TABLE company_mail_addresses; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.company_mail_addresses TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.company_mail_addresses TO morvane_api;


--
-- Name: TABLE company_member_permissions; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.company_member_permissions TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.company_member_permissions TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.company_member_permissions TO morvane_api;


--
-- Name: TABLE company_members; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.company_members TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.company_members TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.company_members TO morvane_api;


--
-- Name: TABLE company_notification_settings; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.company_notification_settings TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.company_notification_settings TO morvane_api;
GRANT SELECT,INSERT,UPDATE ON TABLE public.company_notification_settings TO authenticated;


--
-- Name: TABLE company_onboardings; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.company_onboardings TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.company_onboardings TO morvane_api;


--
-- Name: TABLE contract_checks; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.contract_checks TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.contract_checks TO morvane_api;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.contract_checks TO authenticated;


--
-- Name: TABLE devices; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.devices TO authenticated;
GRANT ALL ON TABLE public.devices TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.devices TO morvane_api;


--
-- Name: TABLE document_link_rules; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.document_link_rules TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.document_link_rules TO morvane_api;
GRANT SELECT ON TABLE public.document_link_rules TO authenticated;


--
-- Name: TABLE document_write_rules; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.document_write_rules TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.document_write_rules TO morvane_api;
GRANT SELECT ON TABLE public.document_write_rules TO authenticated;


--
-- Name: TABLE documents; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.documents TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.documents TO morvane_api;
GRANT SELECT,INSERT,UPDATE ON TABLE public.documents TO authenticated;


--
-- Name: TABLE interventions; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.interventions TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.interventions TO morvane_api;
GRANT SELECT,INSERT,UPDATE ON TABLE public.interventions TO authenticated;


--
-- Name: TABLE material_requests; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.material_requests TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.material_requests TO morvane_api;
GRANT SELECT ON TABLE public.material_requests TO authenticated;


--
-- Name: TABLE network_ports; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.network_ports TO authenticated;
GRANT ALL ON TABLE public.network_ports TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.network_ports TO morvane_api;


--
-- Name: TABLE notification_deliveries; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.notification_deliveries TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.notification_deliveries TO morvane_api;
GRANT SELECT ON TABLE public.notification_deliveries TO authenticated;


--
-- Name: TABLE platform_developers; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.platform_developers TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.platform_developers TO morvane_api;


--
-- Name: TABLE platform_logs; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.platform_logs TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.platform_logs TO morvane_api;


--
-- Name: TABLE rental_contracts; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.rental_contracts TO authenticated;
GRANT ALL ON TABLE public.rental_contracts TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.rental_contracts TO morvane_api;


--
-- Name: TABLE safe_account_leases; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.safe_account_leases TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.safe_account_leases TO morvane_api;


--
-- Name: TABLE safe_accounts; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.safe_accounts TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.safe_accounts TO morvane_api;


--
-- Name: TABLE safe_backend; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.safe_backend TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.safe_backend TO morvane_api;


--
-- Name: TABLE safe_company_modes; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.safe_company_modes TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.safe_company_modes TO morvane_api;


--
-- Name: TABLE safe_devices; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.safe_devices TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.safe_devices TO morvane_api;


--
-- Name: TABLE safe_entries; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.safe_entries TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.safe_entries TO morvane_api;


--
-- Name: TABLE safe_envelopes; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.safe_envelopes TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.safe_envelopes TO morvane_api;


--
-- Name: TABLE safe_space_access; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.safe_space_access TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.safe_space_access TO morvane_api;


--
-- Name: TABLE safe_spaces; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.safe_spaces TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.safe_spaces TO morvane_api;


--
-- Name: TABLE self_ticket_counters; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.self_ticket_counters TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.self_ticket_counters TO morvane_api;


--
-- Name: TABLE self_ticket_history; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.self_ticket_history TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.self_ticket_history TO morvane_api;


--
-- Name: SEQUENCE self_ticket_history_id_seq; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT,USAGE ON SEQUENCE public.self_ticket_history_id_seq TO service_role;
GRANT ALL ON SEQUENCE public.self_ticket_history_id_seq TO morvane_api;


--
-- Name: TABLE self_ticketing_accounts; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.self_ticketing_accounts TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.self_ticketing_accounts TO morvane_api;


--
-- Name: TABLE self_ticketing_contract_ends; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.self_ticketing_contract_ends TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.self_ticketing_contract_ends TO morvane_api;


--
-- Name: TABLE server_activation_codes; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.server_activation_codes TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.server_activation_codes TO morvane_api;


--
-- Name: TABLE server_nodes; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.server_nodes TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.server_nodes TO morvane_api;


--
-- Name: COLUMN server_nodes.id; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT(id) ON TABLE public.server_nodes TO authenticated;


--
-- Name: COLUMN server_nodes.status; Type: ACL; Schema: public; Owner: postgres
--

GRANT UPDATE(status) ON TABLE public.server_nodes TO authenticated;


--
-- Name: COLUMN server_nodes.disabled_at; Type: ACL; Schema: public; Owner: postgres
--

GRANT UPDATE(disabled_at) ON TABLE public.server_nodes TO authenticated;


--
-- Name: COLUMN server_nodes.updated_at; Type: ACL; Schema: public; Owner: postgres
--

GRANT UPDATE(updated_at) ON TABLE public.server_nodes TO authenticated;


--
-- Name: TABLE site_survey_estimate_requests; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.site_survey_estimate_requests TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.site_survey_estimate_requests TO morvane_api;
GRANT SELECT,INSERT,UPDATE ON TABLE public.site_survey_estimate_requests TO authenticated;


--
-- Name: TABLE site_surveys; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.site_surveys TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.site_surveys TO morvane_api;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.site_surveys TO authenticated;


--
-- Name: TABLE site_survey_schedule; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.site_survey_schedule TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.site_survey_schedule TO morvane_api;
GRANT SELECT ON TABLE public.site_survey_schedule TO authenticated;


--
-- Name: TABLE sites; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.sites TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.sites TO morvane_api;
GRANT SELECT ON TABLE public.sites TO authenticated;


--
-- Name: TABLE systems; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.systems TO authenticated;
GRANT ALL ON TABLE public.systems TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.systems TO morvane_api;


--
-- Name: TABLE user_presence; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.user_presence TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.user_presence TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.user_presence TO morvane_api;


--
-- Name: TABLE user_presence_online; Type: ACL; Schema: public; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.user_presence_online TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.user_presence_online TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.user_presence_online TO morvane_api;


--
-- Name: TABLE vault_devices; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.vault_devices TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.vault_devices TO morvane_api;
GRANT SELECT,INSERT,UPDATE ON TABLE public.vault_devices TO authenticated;


--
-- Name: TABLE vault_entries; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.vault_entries TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.vault_entries TO morvane_api;
GRANT SELECT,INSERT,UPDATE ON TABLE public.vault_entries TO authenticated;


--
-- Name: TABLE vault_key_envelopes; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.vault_key_envelopes TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.vault_key_envelopes TO morvane_api;
GRANT SELECT,INSERT,UPDATE ON TABLE public.vault_key_envelopes TO authenticated;


--
-- Name: TABLE vault_key_state; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.vault_key_state TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.vault_key_state TO morvane_api;
GRANT SELECT,INSERT,UPDATE ON TABLE public.vault_key_state TO authenticated;


--
-- Name: TABLE work_orders; Type: ACL; Schema: public; Owner: postgres
--

GRANT ALL ON TABLE public.work_orders TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.work_orders TO morvane_api;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.work_orders TO authenticated;


--
-- Name: TABLE chat_attachments; Type: ACL; Schema: relay; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE relay.chat_attachments TO morvane_api;


--
-- Name: SEQUENCE chat_attachments_id_seq; Type: ACL; Schema: relay; Owner: postgres
--

GRANT ALL ON SEQUENCE relay.chat_attachments_id_seq TO morvane_api;


--
-- Name: TABLE chat_board_acks; Type: ACL; Schema: relay; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE relay.chat_board_acks TO morvane_api;


--
-- Name: TABLE chat_login_tokens; Type: ACL; Schema: relay; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE relay.chat_login_tokens TO morvane_api;


--
-- Name: TABLE chat_room_members; Type: ACL; Schema: relay; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE relay.chat_room_members TO morvane_api;


--
-- Name: TABLE chat_room_messages; Type: ACL; Schema: relay; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE relay.chat_room_messages TO morvane_api;


--
-- Name: SEQUENCE chat_room_messages_id_seq; Type: ACL; Schema: relay; Owner: postgres
--

GRANT ALL ON SEQUENCE relay.chat_room_messages_id_seq TO morvane_api;


--
-- Name: TABLE chat_rooms; Type: ACL; Schema: relay; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE relay.chat_rooms TO morvane_api;


--
-- Name: TABLE chat_sessions; Type: ACL; Schema: relay; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE relay.chat_sessions TO morvane_api;


--
-- Name: TABLE document_reservations; Type: ACL; Schema: relay; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE relay.document_reservations TO morvane_api;


--
-- Name: TABLE document_servers; Type: ACL; Schema: relay; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE relay.document_servers TO morvane_api;


--
-- Name: TABLE pairing_codes; Type: ACL; Schema: relay; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE relay.pairing_codes TO morvane_api;


--
-- Name: TABLE push_queue; Type: ACL; Schema: relay; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE relay.push_queue TO morvane_api;


--
-- Name: SEQUENCE push_queue_id_seq; Type: ACL; Schema: relay; Owner: postgres
--

GRANT ALL ON SEQUENCE relay.push_queue_id_seq TO morvane_api;


--
-- Name: TABLE push_registrations; Type: ACL; Schema: relay; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE relay.push_registrations TO morvane_api;


--
-- Name: TABLE buckets; Type: ACL; Schema: storage; Owner: postgres
--

GRANT SELECT ON TABLE storage.buckets TO anon;
GRANT SELECT ON TABLE storage.buckets TO authenticated;
GRANT ALL ON TABLE storage.buckets TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE storage.buckets TO morvane_api;


--
-- Name: TABLE objects; Type: ACL; Schema: storage; Owner: postgres
--

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE storage.objects TO anon;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE storage.objects TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE storage.objects TO service_role;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE storage.objects TO morvane_api;


--
-- Name: DEFAULT PRIVILEGES FOR SEQUENCES; Type: DEFAULT ACL; Schema: auth; Owner: postgres
--

ALTER DEFAULT PRIVILEGES FOR ROLE postgres IN SCHEMA auth GRANT ALL ON SEQUENCES  TO morvane_api;


--
-- Name: DEFAULT PRIVILEGES FOR FUNCTIONS; Type: DEFAULT ACL; Schema: auth; Owner: postgres
--

ALTER DEFAULT PRIVILEGES FOR ROLE postgres IN SCHEMA auth GRANT ALL ON FUNCTIONS  TO morvane_api;


--
-- Name: DEFAULT PRIVILEGES FOR TABLES; Type: DEFAULT ACL; Schema: auth; Owner: postgres
--

ALTER DEFAULT PRIVILEGES FOR ROLE postgres IN SCHEMA auth GRANT SELECT,INSERT,DELETE,UPDATE ON TABLES  TO morvane_api;


--
-- Name: DEFAULT PRIVILEGES FOR SEQUENCES; Type: DEFAULT ACL; Schema: local; Owner: postgres
--

ALTER DEFAULT PRIVILEGES FOR ROLE postgres IN SCHEMA local GRANT ALL ON SEQUENCES  TO morvane_api;


--
-- Name: DEFAULT PRIVILEGES FOR FUNCTIONS; Type: DEFAULT ACL; Schema: local; Owner: postgres
--

ALTER DEFAULT PRIVILEGES FOR ROLE postgres IN SCHEMA local GRANT ALL ON FUNCTIONS  TO morvane_api;


--
-- Name: DEFAULT PRIVILEGES FOR TABLES; Type: DEFAULT ACL; Schema: local; Owner: postgres
--

ALTER DEFAULT PRIVILEGES FOR ROLE postgres IN SCHEMA local GRANT SELECT,INSERT,DELETE,UPDATE ON TABLES  TO morvane_api;


--
-- Name: DEFAULT PRIVILEGES FOR SEQUENCES; Type: DEFAULT ACL; Schema: public; Owner: postgres
--

ALTER DEFAULT PRIVILEGES FOR ROLE postgres IN SCHEMA public GRANT SELECT,USAGE ON SEQUENCES  TO authenticated;
ALTER DEFAULT PRIVILEGES FOR ROLE postgres IN SCHEMA public GRANT SELECT,USAGE ON SEQUENCES  TO service_role;
ALTER DEFAULT PRIVILEGES FOR ROLE postgres IN SCHEMA public GRANT ALL ON SEQUENCES  TO morvane_api;


--
-- Name: DEFAULT PRIVILEGES FOR FUNCTIONS; Type: DEFAULT ACL; Schema: public; Owner: postgres
--

ALTER DEFAULT PRIVILEGES FOR ROLE postgres IN SCHEMA public GRANT ALL ON FUNCTIONS  TO morvane_api;


--
-- Name: DEFAULT PRIVILEGES FOR TABLES; Type: DEFAULT ACL; Schema: public; Owner: postgres
--

ALTER DEFAULT PRIVILEGES FOR ROLE postgres IN SCHEMA public GRANT SELECT,INSERT,DELETE,UPDATE ON TABLES  TO authenticated;
ALTER DEFAULT PRIVILEGES FOR ROLE postgres IN SCHEMA public GRANT SELECT,INSERT,DELETE,UPDATE ON TABLES  TO service_role;
ALTER DEFAULT PRIVILEGES FOR ROLE postgres IN SCHEMA public GRANT SELECT,INSERT,DELETE,UPDATE ON TABLES  TO morvane_api;


--
-- Name: DEFAULT PRIVILEGES FOR SEQUENCES; Type: DEFAULT ACL; Schema: relay; Owner: postgres
--

ALTER DEFAULT PRIVILEGES FOR ROLE postgres IN SCHEMA relay GRANT ALL ON SEQUENCES  TO morvane_api;


--
-- Name: DEFAULT PRIVILEGES FOR FUNCTIONS; Type: DEFAULT ACL; Schema: relay; Owner: postgres
--

ALTER DEFAULT PRIVILEGES FOR ROLE postgres IN SCHEMA relay GRANT ALL ON FUNCTIONS  TO morvane_api;


--
-- Name: DEFAULT PRIVILEGES FOR TABLES; Type: DEFAULT ACL; Schema: relay; Owner: postgres
--

ALTER DEFAULT PRIVILEGES FOR ROLE postgres IN SCHEMA relay GRANT SELECT,INSERT,DELETE,UPDATE ON TABLES  TO morvane_api;


--
-- Name: DEFAULT PRIVILEGES FOR SEQUENCES; Type: DEFAULT ACL; Schema: storage; Owner: postgres
--

ALTER DEFAULT PRIVILEGES FOR ROLE postgres IN SCHEMA storage GRANT ALL ON SEQUENCES  TO morvane_api;


--
-- Name: DEFAULT PRIVILEGES FOR FUNCTIONS; Type: DEFAULT ACL; Schema: storage; Owner: postgres
--

ALTER DEFAULT PRIVILEGES FOR ROLE postgres IN SCHEMA storage GRANT ALL ON FUNCTIONS  TO morvane_api;


--
-- Name: DEFAULT PRIVILEGES FOR TABLES; Type: DEFAULT ACL; Schema: storage; Owner: postgres
--

ALTER DEFAULT PRIVILEGES FOR ROLE postgres IN SCHEMA storage GRANT SELECT,INSERT,DELETE,UPDATE ON TABLES  TO morvane_api;


--
-- Name: DEFAULT PRIVILEGES FOR FUNCTIONS; Type: DEFAULT ACL; Schema: -; Owner: postgres
--

ALTER DEFAULT PRIVILEGES FOR ROLE postgres REVOKE ALL ON FUNCTIONS  FROM PUBLIC;


--
-- PostgreSQL database dump complete
--


