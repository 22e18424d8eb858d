-- What the dashboard's figures read: the active customers, the interventions still open and
-- the members seen in the last two minutes.

-- The core of the interventions table: enough to count the open ones. Rows come from the
-- interventions section's own procedures, so clients only read.
create table if not exists public.interventions (
  id uuid primary key default gen_random_uuid(),
  company_id uuid not null references public.companies (id) on delete cascade,
  status text check (status in ('awaiting_schedule', 'scheduled', 'in_progress', 'awaiting_validation',
                                'closed', 'cancelled')),
  created_at timestamptz not null default now()
);
-- The figures read the company's rows a thousand at a time in id order.
create index if not exists interventions_company_id on public.interventions (company_id, id);

alter table public.interventions enable row level security;
create policy interventions_select on public.interventions for select to authenticated
  using (company_id in (select public.member_company_ids_allowing('can_view_interventions')));
revoke all on public.interventions from public, anon;
grant select on public.interventions to authenticated;
grant all on public.interventions to service_role;

-- The active customers counted in id order, straight from the index.
create index if not exists customers_company_active_id on public.customers (company_id, active, id);

-- A member's last heartbeat is the database's time, not the caller's: a PC whose clock is
-- minutes off would otherwise count as online too long or never.
create function public.user_presence_stamp() returns trigger
language plpgsql set search_path = public, pg_temp as $$
begin
  if auth.uid() is not null then
    new.last_seen_at := now();
  end if;
  return new;
end
$$;
create trigger user_presence_stamp before insert or update on public.user_presence
  for each row execute function public.user_presence_stamp();

-- The members seen within the last 120 seconds by the database's clock; the caller's own
-- rights on user_presence decide which rows it sees.
create view public.user_presence_online with (security_invoker = true) as
  select company_id, user_id, last_seen_at
  from public.user_presence
  where last_seen_at >= now() - interval '120 seconds';
revoke all on public.user_presence_online from public, anon;
grant select on public.user_presence_online to authenticated, service_role;
