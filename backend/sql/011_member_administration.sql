-- What a member may do, and the team administration procedures. The rule in
-- member_feature_allowed is the client's MemberPermission::allows, kept in step.

-- The module flags a role has without a stored row; unknown roles get the viewer's.
create function public.member_role_defaults(p_role text) returns jsonb
language sql immutable set search_path = public as $$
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

-- The caller's permission in a company: the owner always has the role's
-- defaults, others their stored row or else the defaults. Null for a
-- non-member.
create function public.current_member_permission(p_company_id uuid) returns jsonb
language plpgsql stable security definer set search_path = public as $$
declare
  v_role text;
  v_row jsonb;
begin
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

-- The local feature rule over a permission object: catalogue keys only, the
-- parent first, an explicit bool entry next, else derived from the flags.
create function public.permission_allows_feature(p_permission jsonb, p_key text) returns boolean
language plpgsql immutable set search_path = public as $$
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

-- Answers for the caller only: a feature key, or the name of a module flag.
create function public.member_feature_allowed(p_company_id uuid, p_capability text) returns boolean
language plpgsql stable security definer set search_path = public as $$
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

-- Every member of the company, active and removed, for its active members.
create function public.list_company_members_v2(requested_company_id uuid) returns jsonb
language plpgsql stable security definer set search_path = public as $$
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

create function public.require_company_administrator(p_company_id uuid) returns void
language plpgsql stable security definer set search_path = public as $$
begin
  if not public.has_company_role(p_company_id, array['owner', 'admin']) then
    raise exception 'Solo il proprietario o un amministratore può modificare i membri.' using errcode = '42501';
  end if;
end
$$;

-- A removed member stays in the history with active false. An owner is never
-- removed here, whoever asks.
create function public.remove_company_member(p_company_id uuid, p_user_id uuid) returns void
language plpgsql volatile security definer set search_path = public as $$
declare
  v_role text;
begin
  perform public.require_company_administrator(p_company_id);
  select m.role into v_role from public.company_members m
  where m.company_id = p_company_id and m.user_id = p_user_id
  for update;
  if not found then
    raise exception 'Membro non trovato.' using errcode = 'P0002';
  end if;
  if v_role = 'owner' then
    raise exception 'Il proprietario non può essere rimosso.' using errcode = '42501';
  end if;
  update public.company_members set active = false, updated_at = now()
  where company_id = p_company_id and user_id = p_user_id;
  delete from public.user_presence where company_id = p_company_id and user_id = p_user_id;
end
$$;

-- Owners and administrators edit anyone's names; every member edits the own.
create function public.update_company_member_profile(p_company_id uuid, p_user_id uuid, p_first_name text,
                                                     p_last_name text) returns void
language plpgsql volatile security definer set search_path = public as $$
begin
  if not (p_user_id = auth.uid() and public.is_company_member(p_company_id)) then
    perform public.require_company_administrator(p_company_id);
  end if;
  update public.company_members set first_name = p_first_name, last_name = p_last_name, updated_at = now()
  where company_id = p_company_id and user_id = p_user_id;
  if not found then
    raise exception 'Membro non trovato.' using errcode = 'P0002';
  end if;
end
$$;

create function public.update_company_member_technician_flag(p_company_id uuid, p_user_id uuid,
                                                             p_is_technician boolean) returns void
language plpgsql volatile security definer set search_path = public as $$
begin
  perform public.require_company_administrator(p_company_id);
  update public.company_members set is_technician = coalesce(p_is_technician, false), updated_at = now()
  where company_id = p_company_id and user_id = p_user_id;
  if not found then
    raise exception 'Membro non trovato.' using errcode = 'P0002';
  end if;
end
$$;

revoke all on function public.member_role_defaults(text), public.current_member_permission(uuid),
  public.permission_allows_feature(jsonb, text), public.member_feature_allowed(uuid, text),
  public.list_company_members_v2(uuid), public.require_company_administrator(uuid),
  public.remove_company_member(uuid, uuid), public.update_company_member_profile(uuid, uuid, text, text),
  public.update_company_member_technician_flag(uuid, uuid, boolean) from public;
grant execute on function public.member_feature_allowed(uuid, text), public.list_company_members_v2(uuid),
  public.remove_company_member(uuid, uuid), public.update_company_member_profile(uuid, uuid, text, text),
  public.update_company_member_technician_flag(uuid, uuid, boolean) to authenticated;
grant execute on function public.member_role_defaults(text), public.current_member_permission(uuid),
  public.permission_allows_feature(jsonb, text), public.require_company_administrator(uuid)
  to authenticated, service_role;

-- Permission rows: written only by those who manage the company's users, and
-- only for its non-owner members: the owner's rights come from the role alone.
create function public.member_permission_write_allowed(p_company_id uuid, p_user_id uuid) returns boolean
language sql stable security definer set search_path = public as $$
  select public.can_manage_company_users(p_company_id)
     and exists (select 1 from public.company_members m
                 where m.company_id = p_company_id and m.user_id = p_user_id and m.role <> 'owner')
$$;
revoke all on function public.member_permission_write_allowed(uuid, uuid) from public;
grant execute on function public.member_permission_write_allowed(uuid, uuid) to authenticated, service_role;

drop policy member_permissions_insert on public.company_member_permissions;
drop policy member_permissions_update on public.company_member_permissions;
create policy member_permissions_insert on public.company_member_permissions for insert to authenticated
  with check (public.member_permission_write_allowed(company_id, user_id));
create policy member_permissions_update on public.company_member_permissions for update to authenticated
  using (public.can_manage_company_users(company_id))
  with check (public.member_permission_write_allowed(company_id, user_id));

-- Audit rows name their actor: the caller's own id and, when given, own e-mail.
drop policy audit_events_insert on public.audit_events;
create policy audit_events_insert on public.audit_events for insert to authenticated
  with check (actor_user_id = auth.uid()
              and (actor_email is null or lower(actor_email) = lower(auth.jwt() ->> 'email'))
              and public.is_company_member(company_id));

-- The backend stamps the time of an entry a member writes; a client cannot backdate it.
create function public.audit_events_stamp() returns trigger
language plpgsql set search_path = public as $$
begin
  if current_user in ('authenticated', 'anon') then
    new.created_at := now();
  end if;
  return new;
end
$$;
create trigger audit_events_stamp before insert on public.audit_events
  for each row execute function public.audit_events_stamp();
