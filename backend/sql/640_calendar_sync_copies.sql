-- What the synchronisation keeps of each copy in a linked calendar, so that a write goes onto the
-- copy the server holds (its UID, its other properties, texts longer than the appointments keep)
-- and a calendar linked again finds its copies instead of importing them a second time.

-- The zone a linked calendar's time without zone is read in; none: Europe/Rome.
alter table public.companies add column time_zone text
  check (time_zone is null or time_zone ~ '^[A-Za-z][A-Za-z0-9_+/-]{0,63}$');

-- The UID an entry's event carries in the calendars: the one it was imported with, else (null)
-- the entry's id, as the synchronisation writes it.
alter table public.calendar_entries add column ical_uid text check (char_length(ical_uid) between 1 and 1024);

-- The copy's UID and the copy itself as last read or written there (an iCalendar resource, or a
-- provider's event as JSON text); null when not known yet (read again before a write).
alter table public.calendar_entry_links
  add column remote_uid text check (char_length(remote_uid) between 1 and 1024),
  add column remote_data text check (octet_length(remote_data) <= 262144);

-- What the synchronisation wrote itself: "<entry id>.ics" with the entry's id as UID.
update public.calendar_entry_links
set remote_uid = entry_id::text
where remote_id like '%/' || entry_id::text || '.ics';

-- One entry a linked calendar refused at its revision: the cycle goes on with the others, tries
-- it again at the next one, and reports the calendar's synchronisation as failed meanwhile.
create table public.calendar_entry_failures (
  connection_id uuid not null references public.calendar_connections (id) on delete cascade,
  entry_id uuid not null references public.calendar_entries (id) on delete cascade,
  revision bigint not null,
  error text not null check (char_length(error) between 1 and 100),
  failed_at timestamptz not null default now(),
  primary key (connection_id, entry_id)
);
create index calendar_entry_failures_entry on public.calendar_entry_failures (entry_id);
alter table public.calendar_entry_failures enable row level security;
revoke all on public.calendar_entry_failures from public, anon, authenticated;
