-- The technical code import writes one entry per run with its counts. Whoever may create codes may
-- import them; the entry names no record, so its label is the backend's own fixed text, set by a
-- trigger that runs after the guard (triggers fire in name order) rather than taken from the client.
insert into public.audit_event_rules (event_type, entity_type, required_right, label_source) values
  ('vault.import', 'vault_import', 'vault_edit', null);

create function public.audit_events_vault_import_label() returns trigger
language plpgsql set search_path = public, pg_temp as $$
begin
  if new.event_type = 'vault.import' and current_user in ('authenticated', 'anon') then
    new.entity_label := 'Importazione codici tecnici';
  end if;
  return new;
end
$$;
revoke all on function public.audit_events_vault_import_label() from public, anon, authenticated;
create trigger audit_events_vault_import_label before insert on public.audit_events
  for each row execute function public.audit_events_vault_import_label();
