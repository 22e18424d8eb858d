-- A member whose role is the technicians' is listed among the technicians who can be assigned
-- to interventions: flagged when he joins with that role or is given it, unflagged when the role
-- changes away. A flag an administrator set by hand (is_technician_set_by) outlives role changes;
-- a new membership (joining, or coming back after removal) starts again from its role.
alter table public.company_members add column is_technician_set_by uuid;

create function public.company_member_technician_from_role() returns trigger
language plpgsql set search_path = public, pg_temp as $$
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
revoke all on function public.company_member_technician_from_role() from public, anon, authenticated;

create trigger company_members_technician_from_role before insert or update of role, active
  on public.company_members for each row execute function public.company_member_technician_from_role();

-- The administrator's own choice: recorded with who made it, so that a later role change keeps it.
create or replace function public.update_company_member_technician_flag(p_company_id uuid, p_user_id uuid,
                                                                        p_is_technician boolean) returns void
language plpgsql volatile security definer set search_path = public, pg_temp as $$
begin
  perform public.require_company_administrator(p_company_id);
  perform public.require_active_company_member(p_company_id, p_user_id);
  update public.company_members
  set is_technician = coalesce(p_is_technician, false), is_technician_set_by = auth.uid(), updated_at = now()
  where company_id = p_company_id and user_id = p_user_id;
end
$$;

-- Technicians who joined before this rule were left unflagged: their role decides for them too.
update public.company_members set is_technician = true
where role = 'technician' and not is_technician and is_technician_set_by is null;
