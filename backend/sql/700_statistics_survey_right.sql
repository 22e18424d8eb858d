-- The statistics' survey counts follow the surveys' own right as well: a member who sees the
-- statistics but not the surveys counts none, as reading the table himself would give him.
create or replace function public.statistics_survey_counts(p_company_id uuid, p_time_zone text) returns jsonb
language sql stable security definer set search_path = public, pg_temp as $$
  select case when coalesce(public.member_feature_allowed(p_company_id, 'statistics.view'), false)
                   and coalesce(public.member_feature_allowed(p_company_id, 'can_view_site_surveys'), false) then coalesce((
      select jsonb_agg(jsonb_build_object('year', g.y, 'month', g.m, 'count', g.n) order by g.y, g.m)
      from (
        select extract(year from coalesce(s.scheduled_at, s.created_at) at time zone p_time_zone)::integer as y,
               extract(month from coalesce(s.scheduled_at, s.created_at) at time zone p_time_zone)::integer as m,
               count(*)::integer as n
        from public.site_surveys s
        where s.company_id = p_company_id
        group by 1, 2) g), '[]'::jsonb)
  else '[]'::jsonb end
$$;
