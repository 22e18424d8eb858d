-- A company server's answer on a section: whether the caller may use it, or
-- that this server does not offer it. The decision itself is
-- member_feature_allowed's, so the two can never disagree.
create function public.native_capability_status(p_company_id uuid, p_capability text) returns jsonb
language plpgsql stable security definer set search_path = public as $$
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

revoke all on function public.native_capability_status(uuid, text) from public;
grant execute on function public.native_capability_status(uuid, text) to authenticated;
