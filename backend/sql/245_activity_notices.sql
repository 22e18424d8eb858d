-- Record updates reach the members they concern as device notices, through the relay's push
-- queue (relay.enqueue_push). Where no relay queue exists, nothing is queued.

-- Queues one "company_activity" notice about a record for the given members; the actor who
-- caused it is left out. Later record kinds call this same function from their own triggers.
create function public.queue_company_activity(p_company_id uuid, p_user_ids uuid[], p_category text, p_entity_id uuid)
returns void
language plpgsql
security definer
set search_path = public, pg_temp
as $$
declare
  v_users uuid[];
begin
  if to_regprocedure('relay.enqueue_push(uuid, uuid[], text, jsonb)') is null then
    return;
  end if;
  select coalesce(array_agg(u), '{}') into v_users
  from unnest(p_user_ids) u
  where u is not null and u is distinct from auth.uid();
  if cardinality(v_users) = 0 then
    return;
  end if;
  execute 'select relay.enqueue_push($1, $2, $3, $4)'
    using p_company_id, v_users, p_category,
      jsonb_build_object('kind', 'company_activity', 'companyId', p_company_id::text,
                         'eventId', gen_random_uuid()::text, 'entityId', p_entity_id::text, 'category', p_category);
end
$$;
revoke all on function public.queue_company_activity(uuid, uuid[], text, uuid) from public, anon, authenticated;

-- The members who decide on devices and handle material requests: the company's owners and administrators.
create function public.company_deciders(p_company_id uuid) returns uuid[]
language sql
stable
security definer
set search_path = public, pg_temp
as $$
  select coalesce(array_agg(m.user_id), '{}')
  from public.company_members m
  where m.company_id = p_company_id and m.active and m.role in ('owner', 'admin')
$$;
revoke all on function public.company_deciders(uuid) from public, anon, authenticated;

-- A device waiting for approval.
create function public.app_device_request_push() returns trigger
language plpgsql
security definer
set search_path = public, pg_temp
as $$
begin
  if new.state = 'pending' then
    perform public.queue_company_activity(new.company_id,
      array(select d from unnest(public.company_deciders(new.company_id)) d where d <> new.user_id), 'devices', new.id);
  end if;
  return null;
end
$$;
revoke all on function public.app_device_request_push() from public, anon, authenticated;
create trigger app_devices_request_push after insert on public.app_devices
  for each row execute function public.app_device_request_push();

-- A new material request.
create function public.material_request_push() returns trigger
language plpgsql
security definer
set search_path = public, pg_temp
as $$
begin
  perform public.queue_company_activity(new.company_id,
    array(select d from unnest(public.company_deciders(new.company_id)) d where d is distinct from new.requested_by),
    'materials', new.id);
  return null;
end
$$;
revoke all on function public.material_request_push() from public, anon, authenticated;
create trigger material_requests_push after insert on public.material_requests
  for each row execute function public.material_request_push();

-- An intervention given to a technician.
create function public.intervention_assignment_push() returns trigger
language plpgsql
security definer
set search_path = public, pg_temp
as $$
begin
  if new.technician_user_id is not null
     and (tg_op = 'INSERT' or new.technician_user_id is distinct from old.technician_user_id) then
    perform public.queue_company_activity(new.company_id, array[new.technician_user_id], 'interventions', new.id);
  end if;
  return null;
end
$$;
revoke all on function public.intervention_assignment_push() from public, anon, authenticated;
create trigger interventions_assignment_push after insert or update of technician_user_id on public.interventions
  for each row execute function public.intervention_assignment_push();
