-- A removed member stays in the history but is no longer edited: the team page gives a
-- removed member's card no buttons, and the writes behind its dialogs refuse such a member too.
-- Re-adding a member through an invitation runs as the backend and is not affected.

create or replace function public.member_permission_write_allowed(p_company_id uuid, p_user_id uuid) returns boolean
language sql stable security definer set search_path = public as $$
  select public.can_manage_company_users(p_company_id)
     and exists (select 1 from public.company_members m
                 where m.company_id = p_company_id and m.user_id = p_user_id and m.role <> 'owner' and m.active)
$$;

create function public.require_active_company_member(p_company_id uuid, p_user_id uuid) returns void
language plpgsql stable security definer set search_path = public as $$
declare
  v_active boolean;
begin
  select m.active into v_active from public.company_members m
  where m.company_id = p_company_id and m.user_id = p_user_id;
  if not found then
    raise exception 'Membro non trovato.' using errcode = 'P0002';
  end if;
  if not v_active then
    raise exception 'Il membro è stato rimosso dall’azienda.' using errcode = '42501';
  end if;
end
$$;
revoke all on function public.require_active_company_member(uuid, uuid) from public, anon, authenticated;

-- Owners and administrators edit the names of the company's active members; every active
-- member edits the own.
create or replace function public.update_company_member_profile(p_company_id uuid, p_user_id uuid, p_first_name text,
                                                                p_last_name text) returns void
language plpgsql volatile security definer set search_path = public as $$
begin
  if not (p_user_id = auth.uid() and public.is_company_member(p_company_id)) then
    perform public.require_company_administrator(p_company_id);
  end if;
  perform public.require_active_company_member(p_company_id, p_user_id);
  update public.company_members set first_name = p_first_name, last_name = p_last_name, updated_at = now()
  where company_id = p_company_id and user_id = p_user_id;
end
$$;

create or replace function public.update_company_member_technician_flag(p_company_id uuid, p_user_id uuid,
                                                                        p_is_technician boolean) returns void
language plpgsql volatile security definer set search_path = public as $$
begin
  perform public.require_company_administrator(p_company_id);
  perform public.require_active_company_member(p_company_id, p_user_id);
  update public.company_members set is_technician = coalesce(p_is_technician, false), updated_at = now()
  where company_id = p_company_id and user_id = p_user_id;
end
$$;
