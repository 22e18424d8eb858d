-- How a company presents itself in the e-mails the backend sends for it (sender name, reply-to,
-- administration and office addresses, which mails go out) and the log of those mails. Both are
-- for the members who manage the company's users; the log is written only by the backend's
-- mail functions.

-- The one address rule of the settings page, so a caller that skips the page cannot store an
-- address the mail functions would then be handed.
create function public.notification_email_valid(p_email text) returns boolean
language sql immutable set search_path = public, pg_temp as $$
  select p_email ~ '^[^@[:space:]]+@[^@[:space:]]+\.[^@[:space:]]+$'
$$;
create function public.notification_emails_valid(p_emails text[]) returns boolean
language sql immutable set search_path = public, pg_temp as $$
  select coalesce(bool_and(public.notification_email_valid(e)), true) from unnest(p_emails) as e
$$;
revoke all on function public.notification_email_valid(text), public.notification_emails_valid(text[])
  from public, anon;
grant execute on function public.notification_email_valid(text), public.notification_emails_valid(text[])
  to authenticated, service_role;

create table public.company_notification_settings (
  id uuid primary key default gen_random_uuid(),
  company_id uuid not null unique references public.companies (id) on delete cascade,
  -- The sender name goes into a mail header: one line, no control characters.
  sender_display_name text check (sender_display_name !~ '[[:cntrl:]]' and char_length(sender_display_name) <= 200),
  reply_to_email text check (public.notification_email_valid(reply_to_email)),
  admin_emails text[] not null default '{}'
    check (public.notification_emails_valid(admin_emails) and cardinality(admin_emails) <= 100),
  material_requests_email text check (public.notification_email_valid(material_requests_email)),
  notify_technician_assignment boolean not null default true,
  notify_administration_report boolean not null default true,
  updated_by uuid references auth.users (id) on delete set null,
  updated_at timestamptz not null default now()
);

create table public.notification_deliveries (
  id uuid primary key default gen_random_uuid(),
  company_id uuid not null references public.companies (id) on delete cascade,
  notification_type text not null,
  status text not null,
  recipient_email text not null,
  subject text,
  error_message text,
  created_by uuid references auth.users (id) on delete set null,
  created_at timestamptz default now()
);
-- The page's list: a company's newest first, nulls last.
create index notification_deliveries_company_list
  on public.notification_deliveries (company_id, created_at desc nulls last, id);

alter table public.company_notification_settings enable row level security;
alter table public.notification_deliveries enable row level security;

create policy company_notification_settings_select on public.company_notification_settings for select
  to authenticated using (public.can_manage_company_users(company_id));
create policy company_notification_settings_insert on public.company_notification_settings for insert
  to authenticated with check (public.can_manage_company_users(company_id));
create policy company_notification_settings_update on public.company_notification_settings for update
  to authenticated using (public.can_manage_company_users(company_id))
  with check (public.can_manage_company_users(company_id));
-- No delete policy: a company keeps its settings row.

create policy notification_deliveries_select on public.notification_deliveries for select
  to authenticated using (public.can_manage_company_users(company_id));
-- No write policy: only the mail functions log deliveries.

-- The schema's default grants give authenticated every operation: only what the policies allow stays.
revoke all on public.company_notification_settings, public.notification_deliveries from public, anon, authenticated;
grant select, insert, update on public.company_notification_settings to authenticated;
grant select on public.notification_deliveries to authenticated;
grant all on public.company_notification_settings, public.notification_deliveries to service_role;

-- Who saved last and when are the backend's; a row never moves to another company.
create function public.company_notification_settings_stamp() returns trigger
language plpgsql set search_path = public, pg_temp as $$
begin
  if tg_op = 'UPDATE' then
    new.company_id := old.company_id;
  end if;
  if auth.uid() is not null then
    new.updated_by := auth.uid();
    new.updated_at := now();
  end if;
  return new;
end
$$;
create trigger company_notification_settings_stamp before insert or update on public.company_notification_settings
  for each row execute function public.company_notification_settings_stamp();
revoke all on function public.company_notification_settings_stamp() from public, anon, authenticated;

-- The local backend's mail outbox (absent from a hosted project) records who a mail is from and
-- where replies go, as the company's settings say.
do $$
begin
  if to_regclass('local.outbox') is not null then
    alter table local.outbox add column if not exists from_name text;
    alter table local.outbox add column if not exists reply_to text;
  end if;
end
$$;
