-- The platform's own operators. Nobody reads the list directly; the check
-- below answers only for the caller, whatever user id it is given, so it
-- cannot be used to find out who the operators are.
create table public.platform_developers (
  user_id uuid primary key references auth.users (id) on delete cascade,
  created_at timestamptz not null default now()
);

alter table public.platform_developers enable row level security;
revoke all on public.platform_developers from public, anon, authenticated;
grant select, insert, update, delete on public.platform_developers to service_role;

create function public.is_platform_developer(p_user_id uuid) returns boolean
language sql stable security definer set search_path = public as $$
  select auth.uid() is not null
     and exists (select 1 from public.platform_developers d where d.user_id = auth.uid())
$$;

revoke all on function public.is_platform_developer(uuid) from public;
grant execute on function public.is_platform_developer(uuid) to anon, authenticated, service_role;
