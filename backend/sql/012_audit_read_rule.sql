-- The activity log is shown only to members who hold "audit.view"; the backend
-- keeps the same rule for direct reads.
drop policy audit_events_select on public.audit_events;
create policy audit_events_select on public.audit_events for select to authenticated
  using (public.member_feature_allowed(company_id, 'audit.view'));
