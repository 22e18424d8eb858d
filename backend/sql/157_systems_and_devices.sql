-- The systems the company installed for its customers and the devices in them. Members with
-- the systems' view right read them; writes need the edit right. Systems are never deleted by
-- a client (they go with their customer's permanent deletion); devices are.

create table public.systems (
  id uuid primary key default gen_random_uuid(),
  company_id uuid not null references public.companies (id) on delete cascade,
  customer_id uuid not null references public.customers (id) on delete cascade,
  site_id uuid,
  system_type text not null default 'other',
  name text not null default '',
  brand text,
  model text,
  serial_number text,
  address text,
  city text,
  province text,
  postal_code text,
  notes text,
  active boolean not null default true,
  created_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now()
);
-- The lists' order (newest first, nulls last, then id) straight from the index.
create index systems_company_list on public.systems (company_id, active, created_at desc nulls last, id);
create index systems_customer_list on public.systems (customer_id, active, created_at desc nulls last, id);

create table public.devices (
  id uuid primary key default gen_random_uuid(),
  company_id uuid not null references public.companies (id) on delete cascade,
  customer_id uuid not null references public.customers (id) on delete cascade,
  system_id uuid not null references public.systems (id) on delete cascade,
  name text not null default '',
  device_type text,
  module_code text,
  device_role text,
  brand text,
  model text,
  serial_number text,
  location text,
  zone_number text,
  notes text,
  active boolean not null default true,
  created_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now()
);
create index devices_system_list on public.devices (system_id, active, created_at desc nulls last, id);
create index devices_customer on public.devices (customer_id);

-- Whether a system belongs to that customer and company, answered whatever the caller may read.
create function public.system_in_company(p_system_id uuid, p_customer_id uuid, p_company_id uuid) returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select exists (select 1 from public.systems s
                 where s.id = p_system_id and s.customer_id = p_customer_id and s.company_id = p_company_id)
$$;
revoke all on function public.system_in_company(uuid, uuid, uuid) from public, anon;
grant execute on function public.system_in_company(uuid, uuid, uuid) to authenticated, service_role;

alter table public.systems enable row level security;
alter table public.devices enable row level security;

create policy systems_select on public.systems for select to authenticated
  using (company_id in (select public.member_company_ids_allowing('can_view_systems')));
create policy systems_insert on public.systems for insert to authenticated
  with check (public.member_feature_allowed(company_id, 'can_edit_systems')
              and public.customer_in_company(customer_id, company_id));
create policy systems_update on public.systems for update to authenticated
  using (public.member_feature_allowed(company_id, 'can_edit_systems'))
  with check (public.member_feature_allowed(company_id, 'can_edit_systems')
              and public.customer_in_company(customer_id, company_id));
-- No delete policy: a system goes only with its customer.

create policy devices_select on public.devices for select to authenticated
  using (company_id in (select public.member_company_ids_allowing('can_view_systems')));
create policy devices_insert on public.devices for insert to authenticated
  with check (public.member_feature_allowed(company_id, 'can_edit_systems')
              and public.system_in_company(system_id, customer_id, company_id));
create policy devices_update on public.devices for update to authenticated
  using (public.member_feature_allowed(company_id, 'can_edit_systems'))
  with check (public.member_feature_allowed(company_id, 'can_edit_systems')
              and public.system_in_company(system_id, customer_id, company_id));
create policy devices_delete on public.devices for delete to authenticated
  using (public.member_feature_allowed(company_id, 'can_edit_systems'));

revoke all on public.systems, public.devices from public, anon;
grant select, insert, update on public.systems to authenticated;
grant select, insert, update, delete on public.devices to authenticated;
grant all on public.systems, public.devices to service_role;

-- Author and creation time are the backend's: the signed-in caller and now.
create function public.systems_set_author() returns trigger
language plpgsql set search_path = public, pg_temp as $$
begin
  if auth.uid() is not null then
    new.created_by := auth.uid();
    new.created_at := now();
  end if;
  return new;
end
$$;
create trigger systems_set_author before insert on public.systems
  for each row execute function public.systems_set_author();
create trigger devices_set_author before insert on public.devices
  for each row execute function public.systems_set_author();

-- A system may move to another customer of its company; its company and author never change.
create function public.systems_keep_owner() returns trigger
language plpgsql set search_path = public, pg_temp as $$
begin
  new.company_id := old.company_id;
  new.created_by := old.created_by;
  new.created_at := old.created_at;
  return new;
end
$$;
create trigger systems_keep_owner before update on public.systems
  for each row execute function public.systems_keep_owner();

-- A moved system takes its devices along: otherwise deleting the former customer would delete
-- the devices of a system that lives on.
create function public.systems_move_devices() returns trigger
language plpgsql set search_path = public, pg_temp as $$
begin
  update public.devices set customer_id = new.customer_id where system_id = new.id;
  return null;
end
$$;
create trigger systems_move_devices after update of customer_id on public.systems
  for each row when (new.customer_id is distinct from old.customer_id)
  execute function public.systems_move_devices();

-- A device stays in its system; its customer is always its system's. Security definer so the
-- system is found whatever the caller may read.
create function public.devices_keep_owner() returns trigger
language plpgsql security definer set search_path = public, pg_temp as $$
begin
  new.company_id := old.company_id;
  new.system_id := old.system_id;
  new.created_by := old.created_by;
  new.created_at := old.created_at;
  new.customer_id := coalesce((select s.customer_id from public.systems s where s.id = old.system_id),
                              old.customer_id);
  return new;
end
$$;
create trigger devices_keep_owner before update on public.devices
  for each row execute function public.devices_keep_owner();

revoke all on function public.systems_set_author(), public.systems_keep_owner(), public.systems_move_devices(),
  public.devices_keep_owner() from public, anon, authenticated;
