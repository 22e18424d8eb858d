-- The configuration of an alarm control panel: its areas, its zones and which areas each zone
-- belongs to. Every row hangs off a device and goes with it; a link goes with its zone or its
-- area. Rights as for devices: the systems' view right reads, the edit right writes.

create table public.alarm_areas (
  id uuid primary key default gen_random_uuid(),
  company_id uuid not null references public.companies (id) on delete cascade,
  device_id uuid not null references public.devices (id) on delete cascade,
  area_number integer not null,
  name text not null,
  notes text,
  created_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now()
);
-- The page's order (highest number first, then id) straight from the index.
create index alarm_areas_device_list on public.alarm_areas (device_id, area_number desc nulls last, id);

create table public.alarm_zones (
  id uuid primary key default gen_random_uuid(),
  company_id uuid not null references public.companies (id) on delete cascade,
  device_id uuid not null references public.devices (id) on delete cascade,
  zone_number integer not null,
  name text not null,
  zone_type text,
  notes text,
  created_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now()
);
create index alarm_zones_device_list on public.alarm_zones (device_id, zone_number desc nulls last, id);

create table public.alarm_zone_areas (
  -- Insertion order: a zone's areas read back in the order they were linked.
  position bigint generated always as identity primary key,
  company_id uuid not null references public.companies (id) on delete cascade,
  device_id uuid not null references public.devices (id) on delete cascade,
  zone_id uuid not null references public.alarm_zones (id) on delete cascade,
  area_id uuid not null references public.alarm_areas (id) on delete cascade,
  unique (zone_id, area_id)
);
create index alarm_zone_areas_device on public.alarm_zone_areas (device_id, position);
create index alarm_zone_areas_area on public.alarm_zone_areas (area_id);

-- Whether a zone or an area belongs to that panel, answered whatever the caller may read.
create function public.alarm_zone_on_device(p_zone_id uuid, p_device_id uuid) returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select exists (select 1 from public.alarm_zones z where z.id = p_zone_id and z.device_id = p_device_id)
$$;
create function public.alarm_area_on_device(p_area_id uuid, p_device_id uuid) returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select exists (select 1 from public.alarm_areas a where a.id = p_area_id and a.device_id = p_device_id)
$$;
revoke all on function public.alarm_zone_on_device(uuid, uuid), public.alarm_area_on_device(uuid, uuid)
  from public, anon;
grant execute on function public.alarm_zone_on_device(uuid, uuid), public.alarm_area_on_device(uuid, uuid)
  to authenticated, service_role;

alter table public.alarm_areas enable row level security;
alter table public.alarm_zones enable row level security;
alter table public.alarm_zone_areas enable row level security;

create policy alarm_areas_select on public.alarm_areas for select to authenticated
  using (company_id in (select public.member_company_ids_allowing('can_view_systems')));
create policy alarm_areas_insert on public.alarm_areas for insert to authenticated
  with check (public.member_feature_allowed(company_id, 'can_edit_systems')
              and public.device_in_company(device_id, company_id));
create policy alarm_areas_update on public.alarm_areas for update to authenticated
  using (public.member_feature_allowed(company_id, 'can_edit_systems'))
  with check (public.member_feature_allowed(company_id, 'can_edit_systems')
              and public.device_in_company(device_id, company_id));
create policy alarm_areas_delete on public.alarm_areas for delete to authenticated
  using (public.member_feature_allowed(company_id, 'can_edit_systems'));

create policy alarm_zones_select on public.alarm_zones for select to authenticated
  using (company_id in (select public.member_company_ids_allowing('can_view_systems')));
create policy alarm_zones_insert on public.alarm_zones for insert to authenticated
  with check (public.member_feature_allowed(company_id, 'can_edit_systems')
              and public.device_in_company(device_id, company_id));
create policy alarm_zones_update on public.alarm_zones for update to authenticated
  using (public.member_feature_allowed(company_id, 'can_edit_systems'))
  with check (public.member_feature_allowed(company_id, 'can_edit_systems')
              and public.device_in_company(device_id, company_id));
create policy alarm_zones_delete on public.alarm_zones for delete to authenticated
  using (public.member_feature_allowed(company_id, 'can_edit_systems'));

create policy alarm_zone_areas_select on public.alarm_zone_areas for select to authenticated
  using (company_id in (select public.member_company_ids_allowing('can_view_systems')));
-- A link joins a zone and an area of one panel, the panel being the row's company's.
create policy alarm_zone_areas_insert on public.alarm_zone_areas for insert to authenticated
  with check (public.member_feature_allowed(company_id, 'can_edit_systems')
              and public.device_in_company(device_id, company_id)
              and public.alarm_zone_on_device(zone_id, device_id)
              and public.alarm_area_on_device(area_id, device_id));
create policy alarm_zone_areas_delete on public.alarm_zone_areas for delete to authenticated
  using (public.member_feature_allowed(company_id, 'can_edit_systems'));
-- No update policy: a link is replaced, never changed.

revoke all on public.alarm_areas, public.alarm_zones, public.alarm_zone_areas from public, anon, authenticated;
grant select, insert, update, delete on public.alarm_areas, public.alarm_zones to authenticated;
grant select, insert, delete on public.alarm_zone_areas to authenticated;
grant all on public.alarm_areas, public.alarm_zones, public.alarm_zone_areas to service_role;

create trigger alarm_areas_set_author before insert on public.alarm_areas
  for each row execute function public.systems_set_author();
create trigger alarm_zones_set_author before insert on public.alarm_zones
  for each row execute function public.systems_set_author();

-- An area or a zone stays on its panel in its company; its author never changes.
create function public.alarm_rows_keep_owner() returns trigger
language plpgsql set search_path = public, pg_temp as $$
begin
  new.company_id := old.company_id;
  new.device_id := old.device_id;
  new.created_by := old.created_by;
  new.created_at := old.created_at;
  return new;
end
$$;
create trigger alarm_areas_keep_owner before update on public.alarm_areas
  for each row execute function public.alarm_rows_keep_owner();
create trigger alarm_zones_keep_owner before update on public.alarm_zones
  for each row execute function public.alarm_rows_keep_owner();
revoke all on function public.alarm_rows_keep_owner() from public, anon, authenticated;

-- Creates a zone (p_zone_id null) or updates one, and sets its links to exactly p_area_ids, in
-- one transaction: a refused link leaves neither a linkless new zone nor an updated zone
-- stripped of its links. Runs with the caller's rights, so every row passes the policies above.
-- An update keeps the zone's own company and panel, whatever the arguments say. Answers the id.
create function public.save_alarm_zone(p_zone_id uuid, p_company_id uuid, p_device_id uuid, p_zone_number integer,
                                       p_name text, p_zone_type text, p_notes text, p_area_ids uuid[])
returns uuid
language plpgsql security invoker set search_path = public, pg_temp as $$
declare
  v_id uuid;
  v_company uuid;
  v_device uuid;
begin
  if auth.uid() is null then
    raise exception 'Utente non autenticato' using errcode = '42501';
  end if;
  if p_zone_id is null then
    insert into public.alarm_zones (company_id, device_id, zone_number, name, zone_type, notes)
    values (p_company_id, p_device_id, p_zone_number, p_name, p_zone_type, p_notes)
    returning id, company_id, device_id into v_id, v_company, v_device;
  else
    update public.alarm_zones
       set zone_number = p_zone_number, name = p_name, zone_type = p_zone_type, notes = p_notes
     where id = p_zone_id
    returning id, company_id, device_id into v_id, v_company, v_device;
    if v_id is null then
      raise exception 'Zona non trovata o non modificabile.' using errcode = 'P0002';
    end if;
    delete from public.alarm_zone_areas where zone_id = v_id;
  end if;
  insert into public.alarm_zone_areas (company_id, device_id, zone_id, area_id)
  select v_company, v_device, v_id, a.area_id
    from unnest(coalesce(p_area_ids, array[]::uuid[])) with ordinality as a(area_id, n)
   where a.area_id is not null
   order by a.n
  on conflict (zone_id, area_id) do nothing;
  return v_id;
end
$$;
revoke all on function public.save_alarm_zone(uuid, uuid, uuid, integer, text, text, text, uuid[]) from public, anon;
grant execute on function public.save_alarm_zone(uuid, uuid, uuid, integer, text, text, text, uuid[])
  to authenticated, service_role;
