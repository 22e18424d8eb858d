-- The server's own login: not a superuser and owner of nothing. It acts for the auth API, the
-- storage API and the edge functions as the hosted platform's service components do (all rows,
-- the auth and storage schemas), and switches to anon/authenticated/service_role for requests.
-- Migrations keep running as the superuser that owns the schema.
do $$
begin
  if not exists (select 1 from pg_roles where rolname = 'morvane_api') then
    create role morvane_api login noinherit nosuperuser nocreatedb nocreaterole bypassrls;
  end if;
end
$$;
grant anon, authenticated, service_role to morvane_api;
grant usage on schema public, auth, storage, local, relay to morvane_api;
grant select, insert, update, delete on all tables in schema public, auth, storage, local, relay to morvane_api;
grant usage, select, update on all sequences in schema public, auth, storage, local, relay to morvane_api;
grant execute on all functions in schema public, auth, storage, local, relay to morvane_api;
alter default privileges in schema public, auth, storage, local, relay grant select, insert, update, delete on tables to morvane_api;
alter default privileges in schema public, auth, storage, local, relay grant usage, select, update on sequences to morvane_api;
alter default privileges in schema public, auth, storage, local, relay grant execute on functions to morvane_api;
