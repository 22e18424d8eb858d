-- Not valid: rows stored before the limit stay readable; every new write is checked.
-- Free JSON fields hold a handful of flags or labels; a bound keeps one member from filling
-- the database or the lists every colleague loads.
alter table public.company_member_permissions add constraint company_member_permissions_feature_size
  check (octet_length(feature_permissions::text) <= 65536) not valid;
alter table public.audit_events add constraint audit_events_metadata_size
  check (octet_length(metadata::text) <= 65536) not valid;
alter table public.company_invitations add constraint company_invitations_permissions_size
  check (octet_length(permissions::text) <= 65536) not valid;
