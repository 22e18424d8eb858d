-- Shared appointments: the company's own calendar events, one row each with its event as a JSON
-- map ("title", "description", "location", "start", "end", "allDay", "deleted"). The planning
-- calendar reads them with its right ("calendar.view"); owners and administrators, who manage
-- the shared calendar, read them whatever their rights. Nobody writes them directly: the save
-- procedure and the synchronisation with linked calendars do, as the backend.

create table public.calendar_entries (
  id uuid primary key default gen_random_uuid(),
  company_id uuid not null references public.companies (id) on delete cascade,
  source text not null default 'appointment' check (char_length(source) between 1 and 64),
  -- Raised by every write, so that a save made from an outdated copy can be refused.
  revision bigint not null default 1,
  event jsonb not null check (jsonb_typeof(event) = 'object' and octet_length(event::text) <= 65536),
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
-- A company's entries of one source, newest id first: the appointments list reads by this.
create index calendar_entries_company_source on public.calendar_entries (company_id, source, id desc);

alter table public.calendar_entries enable row level security;
create policy calendar_entries_select on public.calendar_entries for select to authenticated
  using (company_id in (select public.member_company_ids_allowing('calendar.view'))
         or public.has_company_role(company_id, array['owner', 'admin']));

revoke all on public.calendar_entries from public, anon, authenticated;
grant select on public.calendar_entries to authenticated;
grant all on public.calendar_entries to service_role;

-- The calendar reads a company's scheduled surveys, latest date first, page by page.
create index site_surveys_company_schedule on public.site_surveys (company_id, scheduled_at desc, id)
  where scheduled_at is not null;
