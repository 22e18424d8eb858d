-- User metadata travels in every access token: a few kilobytes is plenty, megabytes make the
-- account unusable.
alter table auth.users add constraint users_meta_data_size
  check (octet_length(raw_user_meta_data::text) <= 16384 and octet_length(raw_app_meta_data::text) <= 16384) not valid;
