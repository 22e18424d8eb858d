-- A member's effective rights, stated once: the owner always has the role's defaults, every
-- other member the stored row or else the role's defaults. The application reads them from
-- here instead of working them out itself.

-- The rule for one member of a given role; company_id and user_id are always named.
create function public.member_effective_permission(p_company_id uuid, p_user_id uuid, p_role text) returns jsonb
language plpgsql stable security definer set search_path = public, pg_temp as $$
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
revoke all on function public.member_effective_permission(uuid, uuid, text) from public, anon, authenticated;

-- The caller's own rights as the application shows them, also while its device waits for an
-- approval: the caller reads its own stored row anyway, and the defaults are no secret. Null
-- unless the caller is an active member of the active company.
create function public.member_own_permission(p_company_id uuid) returns jsonb
language plpgsql stable security definer set search_path = public, pg_temp as $$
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
revoke all on function public.member_own_permission(uuid) from public, anon;
grant execute on function public.member_own_permission(uuid) to authenticated;

-- The caller's rights, read only from an approved device (every write policy that checks a
-- feature right goes through here).
create or replace function public.current_member_permission(p_company_id uuid) returns jsonb
language plpgsql stable security definer set search_path = public, pg_temp as $$
begin
  if not public.session_device_approved(p_company_id) then
    return null;
  end if;
  return public.member_own_permission(p_company_id);
end
$$;

-- Every member's rights, in the order of list_company_members_v2, for those who manage the
-- company's users; any other member gets only its own entry.
create function public.company_member_rights(p_company_id uuid) returns jsonb
language plpgsql stable security definer set search_path = public, pg_temp as $$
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
revoke all on function public.company_member_rights(uuid) from public, anon;
grant execute on function public.company_member_rights(uuid) to authenticated;
