-- Each list is read in the order the client asks for it ("desc nulls last", then a unique
-- key), and an index in exactly that order lets a page stop after its rows instead of
-- sorting all of the company's rows for every page. An index on "created_at desc" alone
-- does not serve "desc nulls last", even on a column that is never null.

-- Audit log: the newest entries, of every type or of one.
create index audit_events_company_newest on public.audit_events (company_id, created_at desc nulls last);
create index audit_events_company_type_newest on public.audit_events (company_id, event_type, created_at desc nulls last);
drop index public.audit_events_company_created_idx;

-- Pending invitations, newest first.
create index company_invitations_company_status_newest
  on public.company_invitations (company_id, status, created_at desc nulls last, id);
drop index public.company_invitations_company_idx;

-- A member's current company: the first of the user's memberships by company, descending.
create index company_members_user_company on public.company_members (user_id, company_id desc nulls last);
drop index public.company_members_user_id_idx;

-- Customers with a rental contract, read in pages by contract.
create index rental_contracts_company_id on public.rental_contracts (company_id, id);
