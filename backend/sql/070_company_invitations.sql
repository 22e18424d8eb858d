-- Invitations and member additions. Rows of company_invitations are written only by
-- the invite function and cancel_company_invitation; members read them through the
-- select policy of the first migration.

revoke insert, update, delete on public.company_invitations from authenticated;

-- Owners and administrators cancel a pending invitation of their company.
create function public.cancel_company_invitation(p_invitation_id uuid) returns void
language plpgsql volatile security definer set search_path = public as $$
declare
  v_company uuid;
begin
  select i.company_id into v_company from public.company_invitations i
  where i.id = p_invitation_id
  for update;
  if not found then
    raise exception 'Invito non trovato.' using errcode = 'P0002';
  end if;
  perform public.require_company_administrator(v_company);
  update public.company_invitations set status = 'cancelled', cancelled_at = now()
  where id = p_invitation_id and status = 'pending';
  if not found then
    raise exception 'L’invito non è più in attesa.' using errcode = '22023';
  end if;
end
$$;
revoke all on function public.cancel_company_invitation(uuid) from public;
grant execute on function public.cancel_company_invitation(uuid) to authenticated;

-- The caller's active role in an active company, or null.
create function public.company_role_of(p_company_id uuid, p_user_id uuid) returns text
language sql stable security definer set search_path = public as $$
  select m.role from public.company_members m
  join public.companies c on c.id = m.company_id
  where m.company_id = p_company_id and m.user_id = p_user_id and m.active and c.active
$$;
revoke all on function public.company_role_of(uuid, uuid) from public;

-- Only the permission columns a member row can hold, over the role's defaults.
create function public.invitation_permission_row(p_role text, p_permissions jsonb) returns jsonb
language sql stable set search_path = public as $$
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
revoke all on function public.invitation_permission_row(text, jsonb) from public;

-- What the invite function does for a caller it has verified: checks the caller's
-- rights, then adds an already registered user or records a pending invitation.
-- Runs only for the backend itself (no grant to any API role).
create function public.invite_company_user_for(p_caller uuid, p_company_id uuid, p_email text, p_first_name text,
                                               p_last_name text, p_role text, p_permissions jsonb) returns jsonb
language plpgsql volatile security definer set search_path = public as $$
declare
  v_caller_role text := public.company_role_of(p_company_id, p_caller);
  v_email text := lower(btrim(coalesce(p_email, '')));
  v_user uuid;
  v_existing public.company_members;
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

  select u.id into v_user from auth.users u where lower(u.email) = v_email;
  if v_user is not null then
    select * into v_existing from public.company_members m
    where m.company_id = p_company_id and m.user_id = v_user
    for update;
    if found and v_existing.active then
      raise exception 'L’utente fa già parte dell’azienda.' using errcode = '23505';
    end if;
    if found and v_existing.role = 'owner' then
      raise exception 'Il proprietario non può essere modificato.' using errcode = '42501';
    end if;
    insert into public.company_members (company_id, user_id, role, active, first_name, last_name, email)
    values (p_company_id, v_user, p_role, true, nullif(btrim(p_first_name), ''), nullif(btrim(p_last_name), ''), v_email)
    on conflict (company_id, user_id) do update
      set role = excluded.role, active = true, first_name = excluded.first_name,
          last_name = excluded.last_name, email = excluded.email, updated_at = now();
    delete from public.company_member_permissions where company_id = p_company_id and user_id = v_user;
    insert into public.company_member_permissions
    select (jsonb_populate_record(null::public.company_member_permissions,
              v_permissions || jsonb_build_object('company_id', p_company_id, 'user_id', v_user, 'updated_at', now()))).*;
    return jsonb_build_object('status', 'added_existing', 'user_id', v_user);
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
revoke all on function public.invite_company_user_for(uuid, uuid, text, text, text, text, jsonb) from public;

-- The address a recovery e-mail may go to: an active member of a company where the
-- caller is owner or administrator.
create function public.company_recovery_email_for(p_caller uuid, p_company_id uuid, p_user_id uuid) returns text
language plpgsql stable security definer set search_path = public as $$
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
    raise exception 'Membro non trovato.' using errcode = 'P0002';
  end if;
  return v_email;
end
$$;
revoke all on function public.company_recovery_email_for(uuid, uuid, uuid) from public;
