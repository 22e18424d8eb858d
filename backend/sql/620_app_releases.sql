-- Application releases published by the platform operators, and the operators' hold on company
-- servers. Operators belong to no company: every right here rests on is_platform_developer alone,
-- never on a device approval (which operators are not asked for).

create table public.app_releases (
  id uuid primary key default gen_random_uuid(),
  platform text not null check (platform in ('windows', 'web', 'android', 'ios')),
  channel text not null default 'stable' check (channel in ('developer', 'beta', 'stable')),
  -- The forms the Windows update check accepts: digits and dots, then "-" or "+" suffixes.
  version text not null check (char_length(version) <= 50
    and version ~ '^[0-9]+(\.[0-9]+)*([-+][A-Za-z0-9]+(\.[A-Za-z0-9]+)*)*$'),
  build_number integer not null default 0 check (build_number >= 0),
  download_url text check (char_length(download_url) <= 2000 and (
    download_url ~ '^https://[^\s/?#@]+(/[^\s]*)?$'
    or download_url ~ '^http://(localhost|127\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}|\[::1\])(:[0-9]{1,5})?(/[^\s]*)?$')),
  sha256 text check (sha256 ~ '^[0-9A-Fa-f]{64}$'),
  release_notes text check (char_length(release_notes) <= 10000),
  mandatory boolean not null default false,
  minimum_version text check (char_length(minimum_version) <= 50
    and minimum_version ~ '^[0-9]+(\.[0-9]+)*([-+][A-Za-z0-9]+(\.[A-Za-z0-9]+)*)*$'),
  published_at timestamptz,
  active boolean not null default true,
  created_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now()
);
create index app_releases_newest on public.app_releases (platform, channel, published_at desc nulls last);

alter table public.app_releases enable row level security;
revoke all on public.app_releases from public, anon, authenticated;
grant all on public.app_releases to service_role;
-- Rows are never deleted; of a published row only its switch changes.
grant select, insert on public.app_releases to authenticated;
grant update (active) on public.app_releases to authenticated;

create policy app_releases_operator_select on public.app_releases for select to authenticated
  using (coalesce(public.is_platform_developer(auth.uid()), false));
create policy app_releases_operator_insert on public.app_releases for insert to authenticated
  with check (coalesce(public.is_platform_developer(auth.uid()), false));
create policy app_releases_operator_update on public.app_releases for update to authenticated
  using (coalesce(public.is_platform_developer(auth.uid()), false))
  with check (coalesce(public.is_platform_developer(auth.uid()), false));

create function public.app_releases_owned() returns trigger
language plpgsql set search_path = public, pg_temp as $$
begin
  if tg_op = 'INSERT' then
    new.created_by := auth.uid();
    new.created_at := now();
  else
    new.created_by := old.created_by;
    new.created_at := old.created_at;
  end if;
  return new;
end
$$;
revoke all on function public.app_releases_owned() from public, anon, authenticated;
create trigger app_releases_owned before insert or update on public.app_releases
  for each row execute function public.app_releases_owned();

-- Every operator change leaves its platform log entry, stamped here rather than by the client.
create function public.operator_platform_log(p_event_type text, p_source text, p_message text, p_metadata jsonb)
returns void
language sql volatile security definer set search_path = public, pg_temp as $$
  insert into public.platform_logs (event_type, severity, source, message, metadata, actor_user_id)
  values (p_event_type, 'info', p_source, p_message, coalesce(p_metadata, '{}'::jsonb), auth.uid())
$$;
revoke all on function public.operator_platform_log(text, text, text, jsonb) from public, anon, authenticated;

create function public.app_releases_logged() returns trigger
language plpgsql security definer set search_path = public, pg_temp as $$
begin
  if tg_op = 'INSERT' then
    perform public.operator_platform_log('release_published', 'releases', 'Release pubblicata.',
      jsonb_build_object('release_id', new.id, 'platform', new.platform, 'channel', new.channel,
                         'version', new.version, 'build_number', new.build_number));
  elsif new.active is distinct from old.active then
    perform public.operator_platform_log('release_active_changed', 'releases',
      case when new.active then 'Release attivata.' else 'Release disattivata.' end,
      jsonb_build_object('release_id', new.id, 'active', new.active));
  end if;
  return null;
end
$$;
revoke all on function public.app_releases_logged() from public, anon, authenticated;
create trigger app_releases_logged after insert or update on public.app_releases
  for each row execute function public.app_releases_logged();

-- Company servers, operator side ------------------------------------------------------------

-- An update names its row by id, which needs that column readable; everything else an operator
-- reads comes through developer_server_nodes.
grant select (id) on public.server_nodes to authenticated;
grant update (status, disabled_at, updated_at) on public.server_nodes to authenticated;
create policy server_nodes_operator_select on public.server_nodes for select to authenticated
  using (coalesce(public.is_platform_developer(auth.uid()), false));
-- The console only ever disables a server; turning one back on is the company's business.
create policy server_nodes_operator_update on public.server_nodes for update to authenticated
  using (coalesce(public.is_platform_developer(auth.uid()), false))
  with check (coalesce(public.is_platform_developer(auth.uid()), false)
              and status = 'disabled' and disabled_at is not null);

create function public.server_nodes_operator_logged() returns trigger
language plpgsql security definer set search_path = public, pg_temp as $$
begin
  if not coalesce(public.is_platform_developer(auth.uid()), false)
     or (new.status is not distinct from old.status and new.disabled_at is not distinct from old.disabled_at) then
    return null;
  end if;
  perform public.operator_platform_log('server_disabled', 'servers', 'Server disabilitato dalla console.',
    jsonb_build_object('server_id', new.id, 'company_id', new.company_id));
  perform public.server_audit(new.company_id, 'server.disabled', 'server', new.id::text,
    jsonb_build_object('by', 'platform_operator'));
  return null;
end
$$;
revoke all on function public.server_nodes_operator_logged() from public, anon, authenticated;
create trigger server_nodes_operator_logged after update of status, disabled_at on public.server_nodes
  for each row execute function public.server_nodes_operator_logged();

-- Every company's servers, newest first; never a token hash.
create function public.developer_server_nodes() returns jsonb
language plpgsql stable security definer set search_path = public, pg_temp as $$
begin
  perform public.require_platform_developer();
  return coalesce((
    select jsonb_agg(jsonb_build_object(
             'id', n.id, 'name', n.name, 'company_id', n.company_id, 'company_name', c.name,
             'status', n.status, 'disabled_at', n.disabled_at, 'last_heartbeat_at', n.last_heartbeat_at,
             'version', n.version, 'build_number', n.build_number, 'machine_name', n.machine_name,
             'operating_system', n.operating_system, 'local_ip', n.local_ip)
           order by n.created_at desc, n.id)
    from public.server_nodes n left join public.companies c on c.id = n.company_id), '[]'::jsonb);
end
$$;
revoke all on function public.developer_server_nodes() from public, anon;
grant execute on function public.developer_server_nodes() to authenticated;

-- A server of that company, or a failure: a mismatched pair deletes nothing and says so.
create function public.developer_delete_server(p_company_id uuid, p_server_id uuid) returns boolean
language plpgsql volatile security definer set search_path = public, pg_temp as $$
begin
  perform public.require_platform_developer();
  delete from public.server_nodes where id = p_server_id and company_id = p_company_id;
  if not found then
    raise exception 'Server non trovato per questa azienda.' using errcode = 'P0002';
  end if;
  perform public.operator_platform_log('server_deleted', 'servers', 'Server eliminato dalla console.',
    jsonb_build_object('server_id', p_server_id, 'company_id', p_company_id));
  perform public.server_audit(p_company_id, 'server.deleted', 'server', p_server_id::text,
    jsonb_build_object('by', 'platform_operator'));
  return true;
end
$$;
revoke all on function public.developer_delete_server(uuid, uuid) from public, anon;
grant execute on function public.developer_delete_server(uuid, uuid) to authenticated;
