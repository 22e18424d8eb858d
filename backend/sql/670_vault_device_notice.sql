-- A vault device waiting for approval reaches the members who can approve it: the company's
-- vault administrators, by the level their rights give them (owners by their role's defaults).
create function public.company_vault_administrators(p_company_id uuid) returns uuid[]
language sql
stable
security definer
set search_path = public, pg_temp
as $$
  select coalesce(array_agg(m.user_id), '{}')
  from public.company_members m
  where m.company_id = p_company_id and m.active
    and (case when m.role = 'owner' then public.member_role_defaults(m.role)
              else coalesce((select to_jsonb(p) from public.company_member_permissions p
                             where p.company_id = m.company_id and p.user_id = m.user_id),
                            public.member_role_defaults(m.role)) end) ->> 'vault_access' = 'admin'
$$;
revoke all on function public.company_vault_administrators(uuid) from public, anon, authenticated;

create function public.vault_device_request_push() returns trigger
language plpgsql
security definer
set search_path = public, pg_temp
as $$
begin
  if not new.approved and not new.revoked then
    perform public.queue_company_activity(new.company_id,
      array(select a from unnest(public.company_vault_administrators(new.company_id)) a where a <> new.user_id),
      'devices', new.id);
  end if;
  return null;
end
$$;
revoke all on function public.vault_device_request_push() from public, anon, authenticated;
create trigger vault_devices_request_push after insert on public.vault_devices
  for each row execute function public.vault_device_request_push();
