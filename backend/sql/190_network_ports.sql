-- The ports of a network switch: one row per physical port of a device, with what is plugged
-- into it. Rights as for devices: the systems' view right reads, the edit right writes. Port
-- numbers may repeat on one switch (stacked units share numbers), so there is no unique rule.

create table public.network_ports (
  id uuid primary key default gen_random_uuid(),
  company_id uuid not null references public.companies (id) on delete cascade,
  device_id uuid not null references public.devices (id) on delete cascade,
  port_number integer not null,
  name text,
  port_type text default 'rj45',
  poe boolean default false,
  vlan text,
  mode text default 'access',
  -- A link is the port's alone: the linked device going away leaves the port without it.
  connected_device_id uuid references public.devices (id) on delete set null,
  connected_label text,
  notes text,
  created_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now()
);
-- The switch page's order (highest number first, then id) straight from the index.
create index network_ports_device_list on public.network_ports (device_id, port_number desc nulls last, id);
create index network_ports_connected on public.network_ports (connected_device_id);

-- Whether a device belongs to that company, answered whatever the caller may read.
create function public.device_in_company(p_device_id uuid, p_company_id uuid) returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select exists (select 1 from public.devices d where d.id = p_device_id and d.company_id = p_company_id)
$$;
revoke all on function public.device_in_company(uuid, uuid) from public, anon;
grant execute on function public.device_in_company(uuid, uuid) to authenticated, service_role;

alter table public.network_ports enable row level security;

create policy network_ports_select on public.network_ports for select to authenticated
  using (company_id in (select public.member_company_ids_allowing('can_view_systems')));
create policy network_ports_insert on public.network_ports for insert to authenticated
  with check (public.member_feature_allowed(company_id, 'can_edit_systems')
              and public.device_in_company(device_id, company_id)
              and (connected_device_id is null or public.device_in_company(connected_device_id, company_id)));
create policy network_ports_update on public.network_ports for update to authenticated
  using (public.member_feature_allowed(company_id, 'can_edit_systems'))
  with check (public.member_feature_allowed(company_id, 'can_edit_systems')
              and public.device_in_company(device_id, company_id)
              and (connected_device_id is null or public.device_in_company(connected_device_id, company_id)));
create policy network_ports_delete on public.network_ports for delete to authenticated
  using (public.member_feature_allowed(company_id, 'can_edit_systems'));

revoke all on public.network_ports from public, anon;
grant select, insert, update, delete on public.network_ports to authenticated;
grant all on public.network_ports to service_role;

-- Author and creation time are the backend's (the same rule as systems and devices).
create trigger network_ports_set_author before insert on public.network_ports
  for each row execute function public.systems_set_author();

-- A port stays on its switch in its company; its author never changes.
create function public.network_ports_keep_owner() returns trigger
language plpgsql set search_path = public, pg_temp as $$
begin
  new.company_id := old.company_id;
  new.device_id := old.device_id;
  new.created_by := old.created_by;
  new.created_at := old.created_at;
  return new;
end
$$;
create trigger network_ports_keep_owner before update on public.network_ports
  for each row execute function public.network_ports_keep_owner();

revoke all on function public.network_ports_keep_owner() from public, anon, authenticated;
