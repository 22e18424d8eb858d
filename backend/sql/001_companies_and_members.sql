-- Companies, their members and what each member may do. Every company-owned
-- row is visible only to active members of its company.
create table public.companies (
  id uuid primary key default gen_random_uuid(),
  name text not null,
  active boolean not null default true,
  legal_name text,
  vat_number text,
  tax_code text,
  rea text,
  email text,
  pec text,
  phone text,
  mobile text,
  website text,
  sdi_code text,
  address text,
  city text,
  province text,
  postal_code text,
  country text,
  logo_path text,
  brand_color text,
  print_footer text,
  show_powered_by boolean default true,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);

create table public.company_members (
  company_id uuid not null references public.companies (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  role text not null,
  active boolean not null default true,
  is_technician boolean not null default false,
  first_name text,
  last_name text,
  email text,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  primary key (company_id, user_id)
);
create index company_members_user_id_idx on public.company_members (user_id);

create table public.company_member_permissions (
  company_id uuid not null,
  user_id uuid not null,
  can_view_customers boolean not null default true,
  can_edit_customers boolean not null default false,
  can_view_systems boolean not null default true,
  can_edit_systems boolean not null default false,
  can_view_documents boolean not null default true,
  can_edit_documents boolean not null default false,
  can_view_interventions boolean not null default true,
  can_edit_interventions boolean not null default false,
  can_validate_interventions boolean not null default false,
  can_edit_intervention_costs boolean not null default false,
  can_view_site_surveys boolean not null default false,
  can_edit_site_surveys boolean not null default false,
  can_view_work_orders boolean not null default false,
  can_edit_work_orders boolean not null default false,
  can_view_activities boolean not null default false,
  can_edit_activities boolean not null default false,
  can_view_rental_contracts boolean not null default false,
  can_edit_rental_contracts boolean not null default false,
  vault_access text not null default 'none' check (vault_access in ('none', 'view', 'edit', 'admin')),
  can_manage_users boolean not null default false,
  feature_permissions jsonb not null default '{}' check (jsonb_typeof(feature_permissions) = 'object'),
  updated_at timestamptz not null default now(),
  primary key (company_id, user_id),
  foreign key (company_id, user_id) references public.company_members (company_id, user_id) on delete cascade
);

create table public.audit_events (
  id uuid primary key default gen_random_uuid(),
  company_id uuid not null references public.companies (id) on delete cascade,
  actor_user_id uuid not null,
  actor_email text,
  event_type text not null,
  entity_type text not null,
  entity_id text,
  entity_label text,
  metadata jsonb not null default '{}' check (jsonb_typeof(metadata) = 'object'),
  created_at timestamptz not null default now()
);
create index audit_events_company_created_idx on public.audit_events (company_id, created_at desc);

create table public.company_invitations (
  id uuid primary key default gen_random_uuid(),
  company_id uuid not null references public.companies (id) on delete cascade,
  email text not null,
  first_name text,
  last_name text,
  role text not null,
  status text not null default 'pending' check (status in ('pending', 'accepted', 'cancelled')),
  permissions jsonb not null default '{}',
  invited_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now(),
  accepted_at timestamptz,
  cancelled_at timestamptz
);
create index company_invitations_company_idx on public.company_invitations (company_id, status);

create table public.user_presence (
  company_id uuid not null references public.companies (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  last_seen_at timestamptz not null default now(),
  primary key (company_id, user_id)
);

-- Membership checks run as definer: the policies of company_members would
-- otherwise recurse into themselves.
create function public.is_company_member(p_company_id uuid) returns boolean
language sql stable security definer set search_path = public as $$
  select exists (
    select 1 from public.company_members m
    join public.companies c on c.id = m.company_id
    where m.company_id = p_company_id and m.user_id = auth.uid() and m.active and c.active)
$$;

create function public.has_company_role(p_company_id uuid, p_roles text[]) returns boolean
language sql stable security definer set search_path = public as $$
  select exists (
    select 1 from public.company_members m
    join public.companies c on c.id = m.company_id
    where m.company_id = p_company_id and m.user_id = auth.uid() and m.active and c.active
      and m.role = any (p_roles))
$$;

-- Owners and administrators always manage users; other members only with the stored flag.
create function public.can_manage_company_users(p_company_id uuid) returns boolean
language sql stable security definer set search_path = public as $$
  select public.has_company_role(p_company_id, array['owner', 'admin'])
      or (public.is_company_member(p_company_id) and exists (
            select 1 from public.company_member_permissions p
            where p.company_id = p_company_id and p.user_id = auth.uid() and p.can_manage_users))
$$;

revoke all on function public.is_company_member(uuid), public.has_company_role(uuid, text[]),
  public.can_manage_company_users(uuid) from public;
grant execute on function public.is_company_member(uuid), public.has_company_role(uuid, text[]),
  public.can_manage_company_users(uuid) to authenticated, service_role;

alter table public.companies enable row level security;
alter table public.company_members enable row level security;
alter table public.company_member_permissions enable row level security;
alter table public.audit_events enable row level security;
alter table public.company_invitations enable row level security;
alter table public.user_presence enable row level security;

revoke all on public.companies, public.company_members, public.company_member_permissions,
  public.audit_events, public.company_invitations, public.user_presence from anon;
grant select, insert, update, delete on public.companies, public.company_members,
  public.company_member_permissions, public.company_invitations, public.user_presence
  to authenticated, service_role;
-- The activity log is append-only for everybody.
grant select, insert on public.audit_events to authenticated, service_role;
revoke update, delete, truncate on public.audit_events from authenticated, service_role;

create policy companies_select on public.companies for select to authenticated
  using (public.is_company_member(id));
create policy companies_update on public.companies for update to authenticated
  using (public.has_company_role(id, array['owner', 'admin']))
  with check (public.has_company_role(id, array['owner', 'admin']));

-- A user sees the own membership rows even when inactive, and all rows of companies where active.
create policy company_members_select on public.company_members for select to authenticated
  using (user_id = auth.uid() or public.is_company_member(company_id));

create policy member_permissions_select on public.company_member_permissions for select to authenticated
  using (user_id = auth.uid() or public.can_manage_company_users(company_id));
create policy member_permissions_insert on public.company_member_permissions for insert to authenticated
  with check (public.can_manage_company_users(company_id));
create policy member_permissions_update on public.company_member_permissions for update to authenticated
  using (public.can_manage_company_users(company_id))
  with check (public.can_manage_company_users(company_id));
create policy member_permissions_delete on public.company_member_permissions for delete to authenticated
  using (public.can_manage_company_users(company_id));

create policy audit_events_select on public.audit_events for select to authenticated
  using (public.is_company_member(company_id));
create policy audit_events_insert on public.audit_events for insert to authenticated
  with check (actor_user_id = auth.uid() and public.is_company_member(company_id));

create policy company_invitations_select on public.company_invitations for select to authenticated
  using (public.can_manage_company_users(company_id));

create policy user_presence_select on public.user_presence for select to authenticated
  using (public.is_company_member(company_id));
create policy user_presence_insert on public.user_presence for insert to authenticated
  with check (user_id = auth.uid() and public.is_company_member(company_id));
create policy user_presence_update on public.user_presence for update to authenticated
  using (user_id = auth.uid() and public.is_company_member(company_id))
  with check (user_id = auth.uid() and public.is_company_member(company_id));
create policy user_presence_delete on public.user_presence for delete to authenticated
  using (user_id = auth.uid());
