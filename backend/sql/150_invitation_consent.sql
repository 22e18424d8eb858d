-- An account joins another company only when it accepts the invitation, and only with a
-- confirmed address: inviting a registered address records a pending invitation like any
-- other, and the invited account accepts or refuses it after signing in.

alter table public.company_invitations drop constraint company_invitations_status_check;
alter table public.company_invitations add constraint company_invitations_status_check
  check (status in ('pending', 'accepted', 'cancelled', 'refused'));
alter table public.company_invitations add column refused_at timestamptz;
create index company_invitations_email_idx on public.company_invitations (lower(email)) where status = 'pending';

-- When the account joined: of several memberships the application opens the latest joined.
alter table public.company_members add column joined_at timestamptz not null default now();
update public.company_members set joined_at = created_at;

create or replace function public.invite_company_user_for(p_caller uuid, p_company_id uuid, p_email text, p_first_name text,
                                                          p_last_name text, p_role text, p_permissions jsonb) returns jsonb
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_caller_role text := public.company_role_of(p_company_id, p_caller);
  v_email text := lower(btrim(coalesce(p_email, '')));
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
  if v_email !~ '^\S+@\S+\.\S+$' then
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

-- The caller's address, only once confirmed: an invitation is proof of nothing else.
create function public.caller_confirmed_email() returns text
language sql stable security definer set search_path = public, pg_temp as $$
  select lower(u.email) from auth.users u where u.id = auth.uid() and u.email_confirmed_at is not null
$$;
revoke all on function public.caller_confirmed_email() from public, anon, authenticated, service_role;

-- The invitations waiting for the signed-in account, oldest first, with the inviting company's name.
create function public.list_my_company_invitations() returns jsonb
language sql stable security definer set search_path = public, pg_temp as $$
  select coalesce(jsonb_agg(jsonb_build_object(
           'id', i.id, 'company_id', i.company_id, 'company_name', c.name, 'role', i.role,
           'created_at', i.created_at) order by i.created_at, i.id), '[]'::jsonb)
  from public.company_invitations i
  join public.companies c on c.id = i.company_id and c.active
  where i.status = 'pending' and lower(i.email) = public.caller_confirmed_email()
    and not exists (select 1 from public.company_members m
                    where m.company_id = i.company_id and m.user_id = auth.uid() and m.active)
$$;
revoke all on function public.list_my_company_invitations() from public, anon;
grant execute on function public.list_my_company_invitations() to authenticated;

-- The pending invitation of the caller's confirmed address, locked; refused otherwise.
create function public.my_pending_invitation(p_invitation_id uuid) returns public.company_invitations
language plpgsql volatile security definer set search_path = public, pg_temp as $$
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
revoke all on function public.my_pending_invitation(uuid) from public, anon, authenticated, service_role;

-- Accepting makes the caller a member with the invitation's role and rights.
create function public.accept_company_invitation(p_invitation_id uuid) returns jsonb
language plpgsql volatile security definer set search_path = public, pg_temp as $$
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
revoke all on function public.accept_company_invitation(uuid) from public, anon;
grant execute on function public.accept_company_invitation(uuid) to authenticated;

create function public.refuse_company_invitation(p_invitation_id uuid) returns void
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_invitation public.company_invitations := public.my_pending_invitation(p_invitation_id);
begin
  update public.company_invitations set status = 'refused', refused_at = now() where id = v_invitation.id;
end
$$;
revoke all on function public.refuse_company_invitation(uuid) from public, anon;
grant execute on function public.refuse_company_invitation(uuid) to authenticated;

-- The device gate checks the company the application opens: the latest joined.
create or replace function public.app_access_bootstrap() returns jsonb
language plpgsql stable security definer set search_path = public, pg_temp as $$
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
