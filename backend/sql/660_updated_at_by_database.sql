-- A row's updated_at is the database's: every update of a table that has the column sets it to
-- the time of the change, whatever a client sent (a client's clock may be wrong, or local time
-- without its zone). An insert keeps the column's own default. The trigger's name sorts after the
-- tables' guards, so it has the last word.
create function public.touch_updated_at() returns trigger
language plpgsql set search_path = public, pg_temp as $$
begin
  new.updated_at := now();
  return new;
end
$$;
revoke all on function public.touch_updated_at() from public, anon, authenticated;

do $$
declare
  v_table text;
begin
  for v_table in
    select c.table_name
    from information_schema.columns c
    join information_schema.tables t on t.table_schema = c.table_schema and t.table_name = c.table_name
    where c.table_schema = 'public' and c.column_name = 'updated_at' and t.table_type = 'BASE TABLE'
    order by c.table_name
  loop
    execute format('create trigger zz_touch_updated_at before update on public.%I'
                   ' for each row execute function public.touch_updated_at()', v_table);
  end loop;
end
$$;
