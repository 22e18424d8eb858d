-- The invitation helpers take the caller as a parameter and trust it: only the backend's own
-- functions may run them. Revoking from public alone leaves the API roles' default grants.
revoke all on function public.invite_company_user_for(uuid, uuid, text, text, text, text, jsonb),
  public.company_recovery_email_for(uuid, uuid, uuid), public.company_role_of(uuid, uuid),
  public.invitation_permission_row(text, jsonb)
  from public, anon, authenticated;
