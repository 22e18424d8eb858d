-- The statistics page's figures: counts and hour sums per local year, month and technician,
-- grouped by the database in one call, so the page never reads every intervention to add them up.

-- The date an intervention counts on: when it was done, else planned, else requested.
alter table public.interventions
  add column statistics_at timestamptz
    generated always as (coalesce(completed_at, technician_completed_at, scheduled_at, request_received_at,
                                  created_at)) stored;
create index interventions_company_statistics on public.interventions (company_id, statistics_at);

-- Runs with the caller's rights, so each table gives exactly the rows the caller could read
-- itself: a member who may see statistics but not interventions gets surveys and no interventions.
-- Hours are answered as the sum of the hours entered by hand and the sum of the whole minutes
-- from start to completion of the rows without them (a negative span counts 0), so the client
-- adds them up exactly as it reckons one intervention.
create function public.company_statistics(p_company_id uuid, p_time_zone text) returns jsonb
language plpgsql stable security invoker set search_path = public, pg_temp as $$
declare
  v_result jsonb;
begin
  if not coalesce(public.member_feature_allowed(p_company_id, 'statistics.view'), false) then
    raise exception 'Accesso negato.' using errcode = '42501';
  end if;
  if p_time_zone is null then
    raise exception 'Fuso orario non valido.' using errcode = '22023';
  end if;
  begin
    perform now() at time zone p_time_zone;
  exception when invalid_parameter_value then
    raise exception 'Fuso orario non valido.' using errcode = '22023';
  end;

  select jsonb_build_object(
    'interventions', coalesce((
      select jsonb_agg(jsonb_build_object('year', g.y, 'month', g.m, 'technician_user_id', g.t, 'count', g.n,
                                          'worked_hours', g.h, 'minutes', g.mi)
                       order by g.y, g.m, g.t)
      from (
        select extract(year from i.statistics_at at time zone p_time_zone)::integer as y,
               extract(month from i.statistics_at at time zone p_time_zone)::integer as m,
               i.technician_user_id as t,
               count(*)::integer as n,
               coalesce(sum(i.worked_hours), 0) as h,
               coalesce(sum(case
                 when i.worked_hours is null and i.started_at is not null and i.completed_at is not null
                 then greatest(floor(extract(epoch from i.completed_at) / 60)
                               - floor(extract(epoch from i.started_at) / 60), 0)
               end), 0)::bigint as mi
        from public.interventions i
        where i.company_id = p_company_id and i.status in ('awaiting_validation', 'closed')
        group by 1, 2, 3) g), '[]'::jsonb),
    'intervention_years', coalesce((
      select jsonb_agg(y.y order by y.y)
      from (select distinct extract(year from i.statistics_at at time zone p_time_zone)::integer as y
            from public.interventions i where i.company_id = p_company_id) y), '[]'::jsonb),
    'surveys', coalesce((
      select jsonb_agg(jsonb_build_object('year', g.y, 'month', g.m, 'count', g.n) order by g.y, g.m)
      from (
        select extract(year from coalesce(s.scheduled_at, s.created_at) at time zone p_time_zone)::integer as y,
               extract(month from coalesce(s.scheduled_at, s.created_at) at time zone p_time_zone)::integer as m,
               count(*)::integer as n
        from public.site_surveys s
        where s.company_id = p_company_id
        group by 1, 2) g), '[]'::jsonb),
    'assistance', (
      select jsonb_build_object(
               'contracts', count(*)::integer,
               'without_fee', (count(*) filter (where c.assistance_contract_annual_fee is null))::integer,
               'annual_cents', coalesce(sum(round(c.assistance_contract_annual_fee * 100)), 0)::bigint)
      from public.customers c
      where c.company_id = p_company_id and c.active and c.has_assistance_contract))
  into v_result;
  return v_result;
end
$$;
revoke all on function public.company_statistics(uuid, text) from public, anon;
grant execute on function public.company_statistics(uuid, text) to authenticated;
